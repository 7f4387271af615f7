#include "transport/phonon/mode_damping.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "transport/negf/finite_results.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

constexpr double imaginary_part = 1e-11;  // of every complex argument

const double* mode_vector(const MolecularModes& modes, int q) { return modes.evecmol.col(q); }

// The smallest step of the difference quotient (p+ - p-) / (2 delta),
// relative to the scale Omega^2 of the phonon system's squared energies,
// that leaves it more than round-off. The contact's self-energy varies on
// that scale and is computed to about 1e-13 of its size (sums over the
// degrees of freedom, decimation, inversions): the quotient's round-off is
// then about 1e-13 Omega^2 / delta of the derivative, 0.1 % at this bound
// and growing as the step shrinks, while the arguments omega_q^2 +- delta
// still carry delta to 2e-6. A first mode of 1 1/cm passes beside modes
// up to 14000 1/cm; a translation or rotation as vibrel writes them near
// 0 (some 1e-5 1/cm) does not.
constexpr double smallest_relative_step = 1e-10;

// The contact's self-energy on the molecule at the squared energy w,
// projected on mode q.
std::complex<double> projected_selfenergy(PhononGreen& green, double w, const MolecularModes& modes, int q) {
  green.contact_selfenergy({w, imaginary_part});
  return project_on_mode(green.pi(), mode_vector(modes, q));
}

}  // namespace

std::vector<double> phonon_coupling(const PhononSystem& system, const MolecularModes& modes) {
  const ConstComplexView tm = system.tm.plane(1);
  const int nqmol = int(modes.freq.size());
  std::vector<double> acc(std::size_t(nqmol), 0.0);
  for (int q = 1; q <= nqmol; ++q) {
    const double* e = mode_vector(modes, q);
    double sum = 0.0;
    for (int c = 1; c <= tm.cols(); ++c) {
      const std::complex<double>* column = tm.col(c);
      double w = 0.0;  // (TM^T e)(c)
      for (int m = 0; m < tm.rows(); ++m) w += column[m].real() * e[m];
      sum += w * w;
    }
    const auto message = not_finite(sum, "phonon stage", [&] {
      return "the phonon-phonon coupling of mode " + std::to_string(q) + " (phph/MODES.DEF line " + std::to_string(q) +
             ")";
    });
    if (message) stop_program(StopKind::error, to_error, *message);
    acc[std::size_t(q) - 1] = sum;
  }
  return acc;
}

void write_phonon_coupling(const std::vector<double>& acc, const MolecularModes& modes, LineSink& file, LineSink& out) {
  static const Layout line("(I3,E13.4)");
  for (std::size_t q = 0; q < acc.size(); ++q) {
    const double coupling = std::sqrt(acc[q]) / ev_per_hartree / ev_per_hartree;
    list_write(file, modes.freq[q] * wavenumber_per_hartree, coupling);
    fmt_write(out, line, int(q + 1), coupling);
  }
}

double damping_rate(int q, double ipiq, double enenew) {
  const double rate = 2.0 * ipiq * ev_per_hartree / -planck_ev_s / (2.0 * enenew);
  const auto message = not_finite(rate, "phonon stage", [&] {
    return "the damping rate of mode " + std::to_string(q) + " (phph/MODES.DEF line " + std::to_string(q) + ")";
  });
  if (message) stop_program(StopKind::error, to_error, *message);
  return rate;
}

double damping_step(const MolecularModes& modes) { return modes.freq[0] * modes.freq[0] / 50.0; }

double force_constant_scale(const Mat<double>& k, const std::vector<double>& mass) {
  double scale = 0.0;
  for (int i = 1; i <= k.rows(); ++i)
    if (const double r = k(i, i) / mass[std::size_t(i) - 1]; std::isfinite(r)) scale = std::max(scale, r);
  return scale;
}

void check_damping_step(const MolecularModes& modes, double system_scale) {
  const auto wavenumber = [&](std::size_t i) { return message_number(modes.freq[i] * wavenumber_per_hartree); };
  double scale = system_scale;
  for (std::size_t i = 0; i < modes.freq.size(); ++i) {
    const double squared = modes.freq[i] * modes.freq[i];
    if (!std::isfinite(squared))
      stop_program(StopKind::error, to_error,
                   "phonon stage: mode " + std::to_string(i + 1) + " of phph/MODES.DEF has the wavenumber " +
                       wavenumber(i) + " 1/cm, whose squared energy is beyond a double; no damping rate");
    scale = std::max(scale, squared);
  }
  const double delta = damping_step(modes);
  if (delta > 0.0 && delta >= smallest_relative_step * scale) return;
  refuse_input("phph/evmol.out", modes.evmol_lines[0],
               "wavenumber " + wavenumber(0) +
                   " 1/cm of the first mode of phph/MODES.DEF gives the damping's difference quotient the step "
                   "(its squared energy / 50) " +
                   message_number(delta) + " Hartree^2, below 1e-10 of the phonon system's squared energies (" +
                   message_number(scale) +
                   " Hartree^2): the quotient would be round-off. The phonon stage takes the modes of the molecule "
                   "with the contact atoms held fixed (no translations or rotations): list a vibration first");
}

ModeDamping mode_damping(PhononGreen& green, const MolecularModes& modes, const RateSinks& sinks) {
  const int nqmol = int(modes.freq.size());
  const bool rates = sinks.jq != nullptr;
  ModeDamping d;
  d.enenew.assign(std::size_t(nqmol), 0.0);
  d.ipiq.assign(std::size_t(nqmol), 0.0);
  if (rates) d.jq.assign(std::size_t(nqmol), 0.0);
  const double delta = damping_step(modes);
  for (int q = 1; q <= nqmol; ++q) {
    const std::size_t i = std::size_t(q) - 1;
    const double omegaq = modes.freq[i] * modes.freq[i];
    const double p_plus = projected_selfenergy(green, omegaq + delta, modes, q).real();
    const double p_minus = projected_selfenergy(green, omegaq - delta, modes, q).real();
    const std::complex<double> p0 = projected_selfenergy(green, omegaq, modes, q);
    d.ipiq[i] = p0.imag();
    const double zq = 1.0 / (1.0 - (p_plus - p_minus) / (2.0 * delta));
    d.enenew[i] = std::sqrt(std::abs(zq * p0.real() + modes.freq[i] * modes.freq[i]));
    if (!(d.enenew[i] > 0.0) || !std::isfinite(d.enenew[i]))
      stop_program(StopKind::error, to_error,
                   "phonon stage: mode " + std::to_string(q) +
                       " of phph/MODES.DEF has no finite non-zero renormalised energy; no damping rate");
    if (!rates) continue;
    // With the one contact its share in the rate is the whole rate.
    d.jq[i] = damping_rate(q, d.ipiq[i], d.enenew[i]);
    list_write(*sinks.pscat, modes.freq[i] * wavenumber_per_hartree, d.jq[i]);
    list_write(*sinks.jq, d.jq[i]);
    list_write(*sinks.out, q, d.jq[i]);
  }
  return d;
}

}  // namespace transport

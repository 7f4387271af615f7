#include "transport/phonon/mode_damping.h"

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

double damping_step(const MolecularModes& modes) {
  const auto wavenumber = [&](std::size_t i) {
    return message_number(modes.freq[i] * wavenumber_per_hartree) + " 1/cm";
  };
  for (std::size_t i = 0; i < modes.freq.size(); ++i)
    if (!std::isfinite(modes.freq[i] * modes.freq[i]))
      stop_program(StopKind::error, to_error,
                   "phonon stage: mode " + std::to_string(i + 1) + " of phph/MODES.DEF has the wavenumber " +
                       wavenumber(i) + ", whose squared energy is beyond a double; no damping rate");
  const double delta = modes.freq[0] * modes.freq[0] / 50.0;
  if (delta == 0.0)
    stop_program(StopKind::error, to_error,
                 "phonon stage: the first mode of phph/MODES.DEF has the wavenumber " + wavenumber(0) +
                     ": the step of the damping's difference quotient, its squared energy / 50, is 0; list a mode "
                     "of non-zero energy first");
  return delta;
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

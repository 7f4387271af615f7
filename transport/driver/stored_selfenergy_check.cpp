/*
 * Precomputes three real sums over each contact's coupling blocks TM and ST. At each grid point it
 * turns them into the Frobenius norms that bound a stored self-energy's magnitude and into the
 * tolerance for a positive diagonal imaginary part. check walks the contact planes in order and
 * stops at the first element that breaks either rule, naming the file of that point and contact.
 * stop_failed_inversion instead names all of the point's files.
 */
#include "transport/driver/stored_selfenergy_check.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "transport/negf/finite_results.h"
#include "transport/store/point_store.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// The factor of the magnitude bound, the smallest ||g|| bound it applies
// to (a wide-band contact's diagonal) and the round-off of a diagonal's
// imaginary part relative to the matrix.
constexpr double magnitude_margin = 1e3;
// This is a floor on the 1/eta factor: with eta = 0.5 Hartree, 1/eta = 2 is below 6, so the bound
// uses 6.
constexpr double wide_band_norm = 6.0;
constexpr double round_off = 1e-10;

std::string value_text(complex v) {
  std::string text(1, '(');  // built by appends: g++ 12 warns falsely on "(" + std::string&&
  text += message_number(v.real());
  text += ',';
  text += message_number(v.imag());
  text += ')';
  return text;
}

std::string element_text(int i, int j, complex v) {
  return "element (" + std::to_string(i) + ", " + std::to_string(j) + ") = " + value_text(v);
}

[[noreturn]] void refuse(int jstep, int k, const std::string& what) {
  stop_program(StopKind::error, to_error,
               "ERROR " + selfener_file(jstep, k) + ": " + what + "; compute the store again with calcselfener 1");
}

// The largest modulus sets the scale of the sign tolerance; an all-zero plane gives 0, so any
// positive diagonal imaginary part in it is refused.
double largest_modulus(const ConstComplexView& m) {
  double largest = 0.0;
  for (int j = 1; j <= m.cols(); ++j)
    for (int i = 1; i <= m.rows(); ++i) largest = std::max(largest, std::abs(m(i, j)));
  return largest;
}

}  // namespace

StoredSelfEnergyCheck::StoredSelfEnergyCheck(const ComplexStack& tm, const ComplexStack& st, double eta) : eta_(eta) {
  for (int k = 1; k <= tm.count(); ++k) {
    CouplingSums s;
    const ConstComplexView t = tm.plane(k), o = st.plane(k);
    for (int j = 1; j <= t.cols(); ++j)
      for (int i = 1; i <= t.rows(); ++i) {
        // Only the real parts of TM and ST are summed; any imaginary part they hold does not enter
        // the norms.
        s.tt += t(i, j).real() * t(i, j).real();
        s.ts += t(i, j).real() * o(i, j).real();
        s.ss += o(i, j).real() * o(i, j).real();
      }
    sums_.push_back(s);
  }
}

void StoredSelfEnergyCheck::check(int jstep, double e, const ComplexStack& selfener) const {
  for (int k = 1; k <= selfener.count(); ++k) {
    // sums_ holds one entry per plane of tm, so selfener must not have more planes than tm; k - 1
    // is not range-checked.
    const CouplingSums& s = sums_[std::size_t(k) - 1];
    // ||E ST - TM||_F^2 and ||tau||_F^2.
    const double real_part = std::max(0.0, e * e * s.ss - 2.0 * e * s.ts + s.tt);
    // tau = E ST - TM + i eta ST, so its squared norm adds eta^2 ss to the real part's; real_part
    // is clamped at 0 above because the expanded sum can fall below zero by round-off.
    const double tau = real_part + eta_ * eta_ * s.ss;
    // For example, ||tau||_F^2 = 0.04 and eta = 0.01 give bound = 1e3 x 0.04 x max(100, 6) = 4000
    // Hartree.
    const double bound = magnitude_margin * tau * std::max(1.0 / eta_, wide_band_norm);
    // At an energy where E ST equals TM, beta is infinite; the tolerance is then infinite or NaN,
    // and the sign test refuses nothing at that point.
    const double beta = real_part > 0.0 ? std::sqrt(s.ss / real_part) : std::numeric_limits<double>::infinity();
    const ConstComplexView sigma = selfener.plane(k);
    // For example, eta = 0.001 and beta = 10 give a factor of 1e-10 + 0.04 + 0.0002, about 0.0402,
    // so a plane whose largest modulus is 0.5 Hartree allows diagonal imaginary parts up to about
    // 0.02.
    const double tolerance = largest_modulus(sigma) * (round_off + 4.0 * eta_ * beta + 2.0 * eta_ * eta_ * beta * beta);
    for (int j = 1; j <= sigma.cols(); ++j)
      for (int i = 1; i <= sigma.rows(); ++i)
        if (!(std::abs(sigma(i, j)) <= bound))
          refuse(jstep, k,
                 element_text(i, j, sigma(i, j)) +
                     " is larger than a self-energy of the contact's couplings can be here (at most " +
                     message_number(bound) + " Hartree)");
    // This is reached only once the whole plane has passed the magnitude test, which is written
    // negated so that NaN elements fail it too; only diagonal elements are tested for sign.
    for (int i = 1; i <= sigma.rows(); ++i)
      if (sigma(i, i).imag() > tolerance)
        refuse(jstep, k,
               "diagonal " + element_text(i, i, sigma(i, i)) +
                   " has a positive imaginary part: a contact's retarded self-energy takes electrons out of the "
                   "device, never feeds them in");
  }
}

void StoredSelfEnergyCheck::stop_failed_inversion(InversionStatus status, int jstep, double e, int ncont,
                                                  LineSink& out) const {
  std::string files;
  // Lists the files of contacts 1..ncont at this point, separated by commas, for example two names
  // when ncont = 2.
  for (int k = 1; k <= ncont; ++k) files += (k > 1 ? ", " : "") + selfener_file(jstep, k);
  stop_program(
      StopKind::error, to_output(out), inversion_failure_text(status), status.info,
      "at " + grid_point_text(jstep, e) + ", the device's Green's function with the stored self-energies " + files);
}

}  // namespace transport

/*
 * Computes the energy-resolved current into contact 2 at one grid point from the device's lesser
 * and greater functions and the retarded self-energy of contact 2. It can also write the energy
 * and the value as one formatted row. Only the imaginary part of the self-energy enters, weighted
 * by the occupation of contact 2.
 */
#include "transport/negf/contact_current.h"

#include <stdexcept>

#include "common/text/fixed_format.h"
#include "transport/negf/distribution.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

using complex = std::complex<double>;

double currentot(complex z, const ComplexView& gless, const ComplexView& ggreat, double telec, double mu2,
                 const ComplexView& selfener2, LineSink* itot) {
  const int n = selfener2.rows();
  // All three matrices must be n x n, with n taken from the self-energy; a mismatch throws before
  // any element is read.
  for (const ComplexView* a : {&gless, &ggreat, &selfener2})
    if (a->rows() != n || a->cols() != n) throw std::invalid_argument("currentot: mismatched extents");
  const double e = z.real();
  const double f = fermi_f(e, mu2, thermal_energy(telec));
  // Only the diagonal of S>2 G< - S<2 G> enters the trace: n^2 terms
  // instead of two products.
  double di = 0.0;
  for (int i = 1; i <= n; ++i) {
    const complex* gl = gless.col(i);
    const complex* gg = ggreat.col(i);
    complex greater_term = 0.0, lesser_term = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double im = selfener2(i, j).imag();
      // Element (i,j) of the self-energy pairs with element j of column i of G>, so the sum over j
      // gives the diagonal entry (i,i) of S<2 G>.
      lesser_term += complex(0.0, -2.0 * f * im) * gg[j - 1];
      greater_term += complex(0.0, 2.0 * (1.0 - f) * im) * gl[j - 1];
    }
    // Only the real part of each diagonal entry is kept; for n = 0 the loop does not run and dI is
    // 0.
    di += (greater_term - lesser_term).real();
  }
  if (itot) {
    static const Layout row("(2(E21.12))");
    fmt_write(*itot, row, e * ev_per_hartree, di);
  }
  return di;
}

}  // namespace transport

/*
 * Forms the auxiliary traces from the retarded function g and the contacts' self-energy planes.
 * Each broadening or lesser/greater matrix is built element by element from Im of a self-energy
 * times a real or imaginary factor. sandwich_trace then multiplies A G B in the workspace slots
 * aux_product and aux_result and takes the real trace against G^H. Those two slots are reused by
 * every sandwich_trace call, so the scaled matrices live in aux_a to aux_d, and check throws on
 * mismatched extents before any slot is touched.
 */
#include "transport/negf/transmission.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "common/matrix_products.h"
#include "transport/negf/distribution.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// out = factor i Im s element by element (factor real): the broadening is
// factor -2 with the imaginary unit dropped, the lesser and greater
// self-energies keep it.
void scaled_imaginary(const ConstComplexView& s, complex factor, const ComplexView& out) {
  for (int j = 1; j <= s.cols(); ++j) {
    const complex* a = s.col(j);
    complex* o = out.col(j);
    // A real part times a complex factor: factor -2 gives the real matrix Gamma, for example Im s
    // = -0.5 becoming 1.0. Factor (0, -2f) gives a purely imaginary S<.
    for (int i = 0; i < s.rows(); ++i) o[i] = factor * a[i].imag();
  }
}

// Re Tr (X G^H) = the sum over i and j of Re X(i,j) conj(G(i,j)).
double real_trace_with_adjoint(const ComplexView& x, const ComplexView& g) {
  double t = 0.0;
  for (int j = 1; j <= g.cols(); ++j) {
    const complex* a = x.col(j);
    const complex* b = g.col(j);
    // Re(a conj b) = Re a Re b + Im a Im b, and Tr(X G^H) is the sum of X(i,j) conj G(i,j), so the
    // last product is never formed.
    for (int i = 0; i < g.rows(); ++i) t += a[i].real() * b[i].real() + a[i].imag() * b[i].imag();
  }
  return t;
}

// Re Tr (A G B G^H), the products formed in the order written, the last
// one only on its diagonal.
double sandwich_trace(const ComplexView& a, const ComplexView& b, const ComplexView& g, KernelWorkspace& ws) {
  const int n = g.rows();
  // a and b must not be views of these two slots, or gemm would overwrite its own inputs.
  const ComplexView ag = ws.scratch(Slot::aux_product, n, n), agb = ws.scratch(Slot::aux_result, n, n);
  gemm(a, g, ag);
  gemm(ag, b, agb);
  return real_trace_with_adjoint(agb, g);
}

void check(const ComplexStack& selfener, int contacts, std::initializer_list<const ComplexView*> views) {
  const int n = selfener.rows();
  // Only a lower bound on the plane count is tested; a contact index beyond it is caught here, not
  // in plane().
  bool ok = selfener.cols() == n && contacts >= 1 && selfener.count() >= contacts;
  for (const ComplexView* v : views) ok = ok && v->rows() == n && v->cols() == n;
  if (!ok) throw std::invalid_argument("transmission: mismatched extents or missing contacts");
}

}  // namespace

Tunneling tunneling(int c1, int c2, const ComplexStack& selfener, const ComplexView& extra, const ComplexView& g,
                    KernelWorkspace& ws) {
  // The required count is the larger index, for example c1 = 3 and c2 = 1 need three planes. An
  // index below 1 turns it into 0, which makes check throw.
  check(selfener, std::min(c1, c2) >= 1 ? std::max(c1, c2) : 0, {&extra, &g});
  const int n = g.rows();
  // The five matrices of the transmission; their allocation names none.
  for (Slot s : {Slot::aux_a, Slot::aux_b, Slot::aux_c, Slot::aux_product, Slot::aux_result})
    ws.reserve(s, n, n, "no space for allocation");
  const ComplexView gamma1 = ws.scratch(Slot::aux_a, n, n), gamma2 = ws.scratch(Slot::aux_b, n, n);
  const ComplexView gamma_x = ws.scratch(Slot::aux_c, n, n);
  scaled_imaginary(selfener.plane(c1), -2.0, gamma1);
  scaled_imaginary(selfener.plane(c2), -2.0, gamma2);
  scaled_imaginary(extra, -2.0, gamma_x);
  Tunneling t;
  t.transmission = sandwich_trace(gamma1, gamma2, g, ws);
  t.with_extra = 0.5 * sandwich_trace(gamma1, gamma_x, g, ws);
  return t;
}

CurrentTerms current(complex z, const ComplexStack& selfener, const ComplexView& g, const ComplexView& p,
                     const ComplexView& q, double telec, int selector, double mu1, double mu2,
                     const ComplexView& phless, const ComplexView& phgreat, KernelWorkspace& ws) {
  check(selfener, 2, {&g, &p, &q, &phless, &phgreat});
  const int n = g.rows();
  const double kt = thermal_energy(telec);
  const double f1 = fermi_f(z.real(), mu1, kt), f2 = fermi_f(z.real(), mu2, kt);
  // Any selector other than 1 selects contact 2.
  const int a = selector == 1 ? 1 : 2;
  const double fa = a == 1 ? f1 : f2;
  const ComplexView less_a = ws.scratch(Slot::aux_a, n, n), great_a = ws.scratch(Slot::aux_b, n, n);
  const ComplexView less_tot = ws.scratch(Slot::aux_c, n, n), great_tot = ws.scratch(Slot::aux_d, n, n);
  scaled_imaginary(selfener.plane(a), complex(0.0, -2.0 * fa), less_a);
  scaled_imaginary(selfener.plane(a), complex(0.0, 2.0 * (1.0 - fa)), great_a);
  // Contact 2's own lesser and greater self-energies first, for I1.
  scaled_imaginary(selfener.plane(2), complex(0.0, -2.0 * f2), less_tot);
  scaled_imaginary(selfener.plane(2), complex(0.0, 2.0 * (1.0 - f2)), great_tot);
  CurrentTerms r;
  r.i1 = sandwich_trace(less_a, great_tot, g, ws) - sandwich_trace(great_a, less_tot, g, ws);
  r.i2 = sandwich_trace(less_a, phgreat, g, ws) - sandwich_trace(great_a, phless, g, ws);
  const ConstComplexView s1 = selfener.plane(1);
  // Turns the contact-2 matrices into the totals in place, adding contact 1's terms with f1 and
  // the phonon ones. I1 and I2 must therefore already be computed.
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      const double im1 = s1(i, j).imag();
      less_tot(i, j) = complex(0.0, -2.0 * f1 * im1) + less_tot(i, j) + phless(i, j);
      great_tot(i, j) = complex(0.0, 2.0 * (1.0 - f1) * im1) + great_tot(i, j) + phgreat(i, j);
    }
  }
  // P pairs with the greater total and Q with the lesser, each closed by G^H.
  r.i3 = sandwich_trace(p, great_tot, g, ws) - sandwich_trace(q, less_tot, g, ws);
  return r;
}

}  // namespace transport

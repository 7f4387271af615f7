#include "transport/negf/phonon_self_energy.h"

#include <stdexcept>

#include "common/matrix_products.h"
#include "common/text/fixed_format.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// U = M (a G + b H) M for a real coupling M, as the real n x 2n matrix
// [Re U | Im U]: the real and imaginary parts go through real products,
// half the work of complex ones. A zero factor drops its term (h may then
// be null). The result lives in the workspace until the next call.
RealView sandwich(const ConstRealView& m, double a, const ComplexView& g, double b, const ComplexView* h,
                  KernelWorkspace& ws) {
  const int n = m.rows();
  const RealView split = ws.real(RealSlot::split, n, 2 * n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      complex c = a != 0.0 ? a * g(i, j) : complex(0.0, 0.0);
      if (b != 0.0) c += b * (*h)(i, j);
      split(i, j) = c.real();
      split(i, n + j) = c.imag();
    }
  }
  const RealView x = ws.real(RealSlot::half_product, n, 2 * n);
  const RealView u = ws.real(RealSlot::sandwich, n, 2 * n);
  gemm(m, split, x);
  gemm(x.block(1, 1, n, n), m, u.block(1, 1, n, n));
  gemm(x.block(1, n + 1, n, n), m, u.block(1, n + 1, n, n));
  return u;
}

// target = target + U, U given as [Re U | Im U].
void add(const ComplexView& target, const RealView& u) {
  const int n = target.rows();
  for (int j = 1; j <= n; ++j) {
    complex* t = target.col(j);
    const double* re = u.col(j);
    const double* im = u.col(n + j);
    for (int i = 0; i < n; ++i) t[i] = t[i] + complex(re[i], im[i]);
  }
}

// Re Tr (G V) with V given as [Re V | Im V]: the sum over i and j of
// Re G(i,j) Re V(j,i) - Im G(i,j) Im V(j,i), without the product.
double real_trace(const ComplexView& g, const RealView& v) {
  const int n = g.rows();
  double t = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double* re = v.col(i);
    const double* im = v.col(n + i);
    for (int j = 1; j <= n; ++j) {
      const complex x = g(i, j);
      t += x.real() * re[j - 1] - x.imag() * im[j - 1];
    }
  }
  return t;
}

bool is_zero(const ConstRealView& m) {
  for (int j = 1; j <= m.cols(); ++j) {
    const double* c = m.col(j);
    for (int i = 0; i < m.rows(); ++i)
      if (c[i] != 0.0) return false;
  }
  return true;
}

}  // namespace

// The sums of the two terms of each self-energy are formed inside one
// product, M (N G1 + (N + 1) G2) M, and the traces from V = M G>(E) M by
// the cyclic property: Tr (M G M G>) = Tr (G V).
ModeTraces selfeneless_greater(complex z, const ComplexView& ggreat, const ShiftedGreens& shifted,
                               const ConstRealView& coupling, const ModePass& mode, const ComplexView& selfphless,
                               const ComplexView& selfphgreat, LineSink* cinout, KernelWorkspace& ws) {
  const int n = selfphless.rows();
  for (const ComplexView* a : {&ggreat, &shifted.less_below, &shifted.less_above, &shifted.great_below,
                               &shifted.great_above, &selfphless, &selfphgreat})
    if (a->rows() != n || a->cols() != n) throw std::invalid_argument("selfeneless_greater: mismatched extents");
  if (coupling.rows() != n || coupling.cols() != n)
    throw std::invalid_argument("selfeneless_greater: mismatched extents");
  ModeTraces traces;
  if (!is_zero(coupling)) {
    const double nq = mode.population;
    if (mode.self_energies) {
      add(selfphless, sandwich(coupling, nq, shifted.less_below, nq + 1.0, &shifted.less_above, ws));
      if (mode.scbon) add(selfphgreat, sandwich(coupling, nq, shifted.great_above, nq + 1.0, &shifted.great_below, ws));
    }
    if (mode.lastpass) {
      const RealView v = sandwich(coupling, 1.0, ggreat, 0.0, nullptr, ws);
      traces.trabs = real_trace(shifted.less_below, v);
      traces.tremi = real_trace(shifted.less_above, v);
    }
  }
  if (mode.lastpass && mode.curdens == 1 && cinout) write_cinout_row(*cinout, z.real(), traces);
  return traces;
}

void write_cinout_row(LineSink& out, double energy, const ModeTraces& traces) {
  static const Layout row("(E20.8,E20.8,E20.8)");
  fmt_write(out, row, energy * ev_per_hartree, traces.trabs, traces.tremi);
}

}  // namespace transport

#include "transport/negf/stein_equation.h"

#include <complex>

#include "common/matrix_products.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// y' - t y' s = d for upper triangular t and s, in place of d. Column j:
// (I - s(j, j) t) y'(:, j) = d(:, j) + t w with w = sum over m < j of
// y'(:, m) s(m, j), the columns before it being solved already.
bool solve_triangular_stein(const ComplexView& t, const ComplexView& s, const ComplexView& d, const ComplexView& w) {
  const int n = t.rows();
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) w(i, 1) = 0.0;
    for (int m = 1; m < j; ++m)
      for (int i = 1; i <= n; ++i) w(i, 1) += d(i, m) * s(m, j);
    for (int i = 1; i <= n; ++i)
      for (int k = i; k <= n; ++k) d(i, j) += t(i, k) * w(k, 1);
    const complex sj = s(j, j);
    for (int i = n; i >= 1; --i) {
      complex sum = d(i, j);
      for (int k = i + 1; k <= n; ++k) sum += sj * t(i, k) * d(k, j);
      const complex pivot = 1.0 - sj * t(i, i);
      if (pivot == 0.0) return false;
      d(i, j) = sum / pivot;
    }
  }
  return true;
}

}  // namespace

bool solve_stein(const ComplexView& k, const ComplexView& l, const ComplexView& c, KernelWorkspace& ws) {
  const int n = k.rows();
  const ComplexView u = ws.scratch(Slot::schur_k, n, n), v = ws.scratch(Slot::schur_l, n, n);
  if (!ws.schur(k, u) || !ws.schur(l, v)) return false;
  // A product of order n and, beside it, the column w of the triangular solve.
  const ComplexView scratch = ws.scratch(Slot::stein_product, n, n + 1);
  const ComplexView product = scratch.block(1, 1, n, n), w = scratch.block(1, n + 1, n, 1);
  gemm('C', 'N', 1.0, u, c, 0.0, product);  // u^H c v
  gemm(product, v, c);
  if (!solve_triangular_stein(k, l, c, w)) return false;
  gemm(u, c, product);  // u y' v^H
  gemm('N', 'C', 1.0, product, v, 0.0, c);
  return true;
}

}  // namespace transport

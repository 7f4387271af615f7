/*
 * Moves the device Hamiltonian into a molecular-orbital basis. diag_hm solves the generalized
 * eigenproblem of the real parts of hm and sm, stores the result as the real-valued complex matrix
 * u, and calls rot_ao2mo to form uᵀ hm u in h_mo.
 */
#include "transport/mo_basis.h"

#include <cstddef>
#include <stdexcept>

#include "common/dense_matrix.h"
#include "common/matrix_products.h"

namespace transport {

using complex = std::complex<double>;

int diag_hm(const ComplexView& hm, const ComplexView& sm, const ComplexView& h_mo, const ComplexView& u,
            KernelWorkspace& ws) {
  const int n = hm.rows();
  // All four views must be n x n, with n taken from hm.
  for (const ComplexView* a : {&hm, &sm, &h_mo, &u})
    if (a->rows() != n || a->cols() != n) throw std::invalid_argument("diag_hm: mismatched extents");
  const std::size_t size = std::size_t(n) * std::size_t(n);
  std::vector<double>& h = ws.real_scratch(0);
  std::vector<double>& s = ws.real_scratch(1);
  std::vector<double>& e = ws.real_scratch(2);
  std::vector<double>& extra = ws.real_scratch(3);
  h.resize(size);
  s.resize(size);
  e.resize(n);
  extra.resize(n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      // Only real parts enter the solver, packed column-major with leading dimension n; imaginary
      // parts are dropped.
      h[std::size_t(i - 1) + std::size_t(j - 1) * n] = hm(i, j).real();
      s[std::size_t(i - 1) + std::size_t(j - 1) * n] = sm(i, j).real();
    }
  }
  int ier = 0;
  ewevge(n, n, n, h.data(), s.data(), e.data(), extra.data(), 1, -1, ier);
  // A nonzero code returns before u and h_mo are written; otherwise u is read back from the array
  // passed as h.
  if (ier != 0) return ier;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) u(i, j) = complex(h[std::size_t(i - 1) + std::size_t(j - 1) * n], 0.0);
  rot_ao2mo(u, hm, h_mo, ws);
  return 0;
}

void rot_ao2mo(const ComplexView& u, const ComplexView& hm, const ComplexView& h_mo, KernelWorkspace& ws) {
  const int n = hm.rows();
  const ComplexView w = ws.scratch(Slot::product, n, n);
  // w = hm·u, then h_mo = uᵀ·w; a plain transpose suffices because diag_hm builds u real.
  gemm(hm, u, w);
  gemm('T', 'N', 1.0, u, w, 0.0, h_mo);
}

}  // namespace transport

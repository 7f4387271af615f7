/*
 * Diagonalizes the real parts of the device Hamiltonian and overlap, then rewrites the full
 * complex Hamiltonian in the resulting eigenvector basis. diag_hm copies the real parts into real
 * workspace slots, takes the eigenvectors back into u and passes u on to rot_ao2mo, whose complex
 * scratch slot does not overlap those real slots.
 */
#include "transport/negf/mo_basis.h"

#include <stdexcept>

#include "common/dense_matrix.h"
#include "common/matrix_products.h"

namespace transport {

using namespace cmn;

using complex = std::complex<double>;

int diag_hm(const ComplexView& hm, const ComplexView& sm, const ComplexView& h_mo, const ComplexView& u,
            KernelWorkspace& ws) {
  const int n = hm.rows();
  for (const ComplexView* a : {&hm, &sm, &h_mo, &u})
    if (a->rows() != n || a->cols() != n) throw std::invalid_argument("diag_hm: mismatched extents");
  const RealView h = ws.real(RealSlot::mo_h, n, n), s = ws.real(RealSlot::mo_s, n, n);
  const RealView e = ws.real(RealSlot::mo_energies, n, 1), extra = ws.real(RealSlot::mo_extra, n, 1);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      h(i, j) = hm(i, j).real();
      s(i, j) = sm(i, j).real();
    }
  }
  int ier = 0;
  ewevge(n, n, n, h.data(), s.data(), e.data(), extra.data(), 1, -1, ier);
  // Returning here, before u or h_mo is written, leaves both as the caller passed them.
  if (ier != 0) return ier;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) u(i, j) = complex(h(i, j), 0.0);
  rot_ao2mo(u, hm, h_mo, ws);
  return 0;
}

void rot_ao2mo(const ComplexView& u, const ComplexView& hm, const ComplexView& h_mo, KernelWorkspace& ws) {
  const int n = hm.rows();
  const ComplexView w = ws.scratch(Slot::product, n, n);
  gemm(hm, u, w);
  // 'T' makes this a plain transpose without conjugation; u is real, so conjugating would change
  // nothing.
  gemm('T', 'N', 1.0, u, w, 0.0, h_mo);
}

}  // namespace transport

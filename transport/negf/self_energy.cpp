#include "transport/negf/self_energy.h"

#include <stdexcept>

#include "common/matrix_products.h"
#include "transport/negf/elementwise.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// The rows and columns of the couplings of one contact that hold anything:
// rows first_row..last_row of the device, columns 1..last_col of the
// contact (0 when the contact couples to nothing).
struct CouplingExtent {
  int first_row = 0, last_row = 0, last_col = 0;
};

CouplingExtent coupling_extent(const ConstComplexView& tm, const ConstComplexView& st, int ncdim) {
  CouplingExtent e;
  const complex zero(0.0, 0.0);
  for (int j = 1; j <= ncdim; ++j) {
    for (int i = 1; i <= tm.rows(); ++i) {
      if (tm(i, j) == zero && st(i, j) == zero) continue;
      e.last_col = j;
      if (e.first_row == 0 || i < e.first_row) e.first_row = i;
      if (i > e.last_row) e.last_row = i;
    }
  }
  return e;
}

}  // namespace

void selfenergy(complex z, const ComplexStack& gs, const ComplexStack& tm, const ComplexStack& st,
                ComplexStack& selfener, std::span<const ContactShape> contacts, KernelWorkspace& ws) {
  const int n = selfener.rows(), ncont = selfener.count();
  if (selfener.cols() != n || tm.rows() != n || st.rows() != n || tm.cols() != gs.rows() || st.cols() != gs.rows() ||
      gs.cols() != gs.rows() || tm.count() != ncont || st.count() != ncont || gs.count() != ncont ||
      int(contacts.size()) != ncont)
    throw std::invalid_argument("selfenergy: matrices of mismatched extents");
  for (int k = 1; k <= ncont; ++k) {
    const ComplexView sigma = selfener.plane(k);
    set_diagonal(sigma, 0.0);
    const int c = contacts[k - 1].ncdim;
    if (c < 0 || c > gs.rows()) throw std::invalid_argument("selfenergy: contact layout outside its block");
    // Columns beyond last_col and rows outside first_row..last_row of
    // tau = z ST - TM are zero: they add nothing to tau g tau^T.
    const CouplingExtent e = coupling_extent(tm.plane(k), st.plane(k), c);
    if (e.last_col == 0) continue;
    const int rows = e.last_row - e.first_row + 1, m = e.last_col;
    const ComplexView tau = ws.scratch(Slot::tau, rows, m);
    const ConstComplexView tmk = tm.plane(k), stk = st.plane(k);
    for (int j = 1; j <= m; ++j)
      for (int i = 1; i <= rows; ++i) tau(i, j) = z * stk(e.first_row - 1 + i, j) - tmk(e.first_row - 1 + i, j);
    const ComplexView tg = ws.scratch(Slot::tau_g, m, rows);
    gemm('N', 'T', 1.0, gs.plane(k).block(1, 1, m, m), tau, 0.0, tg);
    gemm(tau, tg, sigma.block(e.first_row, e.first_row, rows, rows));
  }
}

}  // namespace transport

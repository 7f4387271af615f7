// Retarded self-energies of the contacts on the device.
#pragma once

#include <complex>
#include <span>

#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

// The rows and columns of the couplings of one contact that hold anything:
// rows first_row..last_row of the device, columns 1..last_col of the
// contact (0 when the contact couples to nothing), among the first ncdim
// columns of tm and st. The contact's self-energy is 0 outside the block
// first_row..last_row of rows and columns.
struct CouplingExtent {
  int first_row = 0, last_row = 0, last_col = 0;
};
CouplingExtent coupling_extent(const cmn::ConstComplexView& tm, const cmn::ConstComplexView& st, int ncdim);

// For each contact k: selfener plane k (n x n) = tau g tau^T, with
// tau = z ST(:,:,k) - TM(:,:,k) over the first ncdim(k) columns, g the block
// 1..ncdim(k) of gs plane k (layer-2 identity included) and tau^T the plain
// transpose (no conjugation). tm, st: n x ncdimmax x ncont (element (a, b, k)
// couples device orbital a with contact orbital b); gs: ncdimmax x ncdimmax
// x ncont; selfener: n x n x ncont. Contact columns that couple to no
// device orbital (zero in tm and st) add nothing and are skipped; a contact
// without couplings gets a zero self-energy.
void selfenergy(std::complex<double> z, const ComplexStack& gs, const ComplexStack& tm, const ComplexStack& st,
                ComplexStack& selfener, std::span<const ContactShape> contacts, KernelWorkspace& ws);

}  // namespace transport

// Retarded self-energies of the contacts on the device.
#pragma once

#include <complex>
#include <span>

#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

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

// The device Hamiltonian in the basis of the device's molecular orbitals.
#pragma once

#include "common/matrix_view.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ComplexView;

// Generalized eigenproblem Re hm c = e Re sm c on the lower triangles (n x n),
// eigenvalues ascending, c^T S c = 1. On success (returns 0) u (n x n) holds
// the eigenvectors as columns with imaginary parts 0 and h_mo = u^T hm u,
// whose diagonal holds the orbital energies (Hartree). Otherwise returns the
// eigen-solver's code (see ewevge) and leaves u and h_mo untouched.
int diag_hm(const ComplexView& hm, const ComplexView& sm, const ComplexView& h_mo, const ComplexView& u,
            KernelWorkspace& ws);

// h_mo = u^T (hm u): plain transpose, the full hm (both triangles, imaginary
// part included).
void rot_ao2mo(const ComplexView& u, const ComplexView& hm, const ComplexView& h_mo, KernelWorkspace& ws);

}  // namespace transport

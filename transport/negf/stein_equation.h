// The Stein equation y - k y l = c for the square matrix y, the linear
// equation of one Newton step on a surface Green's function: k and l are
// the transfer matrices of the semi-infinite contact, whose eigenvalues lie
// inside the unit circle for Im z > 0, so that the equation has one
// solution, ill-conditioned only where two propagating modes meet (band
// edges).
#pragma once

#include "common/matrix_view.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ComplexView;

// Solves y - k y l = c (all n x n) by the complex Schur forms k = u t u^H
// and l = v s v^H (Bartels-Stewart): with y' = u^H y v the equation
// y' - t y' s = u^H c v is solved column by column, each column a
// triangular solve with I - s(j, j) t. c is replaced by y, k and l by t
// and s. Returns false, with c meaning nothing, when a Schur form cannot be
// formed or the equation is singular (1 - s(j, j) t(i, i) = 0).
[[nodiscard]] bool solve_stein(const ComplexView& k, const ComplexView& l, const ComplexView& c, KernelWorkspace& ws);

}  // namespace transport

// The finite-difference Hessian made ready for the normal-mode problem:
// the energy its translation and rotation vectors carry, symmetrisation,
// projection of translations and rotations, and the file hessian.dat.
// H is the leading n x n block of h; T the leading n x ntr block of tr.
#pragma once

#include "common/matrix_view.h"
#include "common/text/text_file.h"

namespace vibrel {

using cmn::LineSink;
using cmn::RealView;

// e_t = t^T H t for each kept vector t, written one per line with
// " should be zero" (a good Hessian has no energy along them).
void report_rigid_motion_energy(int n, int ntr, RealView h, RealView tr, LineSink& out);

// Symmetrises H by the signed geometric mean of each pair H(i,j), H(j,i):
// zero when their signs differ, else sqrt(H(i,j) H(j,i)) with the sign of
// the lower-triangle element (negative also when that one is zero).
void symmetrize_hessian(int n, RealView h);

// H := P^T H P with P = I - T T^T M (M: the diagonal mass matrix `over`),
// which removes the translations and rotations in the mass metric and keeps
// H symmetric. `scratch` (n x n) is overwritten.
void project_rigid_motions(int n, int ntr, RealView h, RealView over, RealView tr, RealView scratch);

// Every element of H is a finite number.
bool hessian_finite(int n, RealView h);

// hessian.dat: n, then the lower triangle of H by rows (H(1,1); H(2,1),
// H(2,2); ...), three values to a line across row boundaries. Written
// before the eigen driver, which overwrites that triangle.
void write_hessian_file(int n, RealView h);

}  // namespace vibrel

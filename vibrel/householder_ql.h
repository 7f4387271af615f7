// The symmetric eigenvalue routines of vibrel's eigen driver: Cholesky
// reduction of A x = lambda B x to a standard problem, Householder
// tridiagonalisation, QL iterations with shifts (explicit and implicit),
// and back-transformation of the eigenvectors (Martin, Reinsch and
// Wilkinson's published algorithms, in the form with a fixed relative
// precision machep = 1e-16 in the convergence tests).
//
// All matrices are column order with 1-based indices; only the leading
// n x n block of each is used (n <= the view's extents).
#pragma once

#include "common/matrix_view.h"

namespace vibrel {

using cmn::RealVector;
using cmn::RealView;

// Relative precision of the convergence tests of tql2 and imtql2.
inline constexpr double machep = 1e-16;
// Iterations allowed per eigenvalue in tql2 and imtql2.
inline constexpr int max_ql_iterations = 30;

// Cholesky reduction: B = L L^T with L's strict lower part in b's strict
// lower triangle and its diagonal in dl; then C = L^-1 A L^-T in a's lower
// triangle. A and B are read from their upper triangles (diagonal
// included), which stay unchanged. Returns 0, or 7n + 1 when a pivot is
// zero or negative (B not positive definite); C is then not formed and the
// columns of L before the failing pivot are left in b.
int reduc(int n, RealView a, RealView b, RealVector dl);

// Householder reduction of the symmetric matrix given by a's lower triangle
// (a is left unchanged) to tridiagonal form: diagonal in d, sub-diagonal in
// e(2..n) with e(1) = 0; z receives the accumulated orthogonal
// transformation.
void tred2(int n, RealView a, RealVector d, RealVector e, RealView z);

// Eigenvalues (ascending, in d) and eigenvectors (columns of z, which holds
// the transformation from tred2 on entry) of the symmetric tridiagonal
// matrix (d, e) by QL iterations with explicit shifts. Returns 0, or the
// index of the eigenvalue that did not converge in 30 iterations; the
// values are then left unsorted from that index on. e is destroyed.
int tql2(int n, RealVector d, RealVector e, RealView z);

// The same by the implicit QL method.
int imtql2(int n, RealVector d, RealVector e, RealView z);

// Replaces the first m columns of z by L^-T z, L as left by reduc (strict
// lower part in b, diagonal in dl).
void rebak(int n, RealView b, RealVector dl, int m, RealView z);

}  // namespace vibrel

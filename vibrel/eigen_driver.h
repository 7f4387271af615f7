// vibrel's eigen driver: the generalized symmetric eigenproblem
// A x = lambda B x with B positive definite (vibrel: the Hessian and the
// diagonal mass matrix).
#pragma once

#include "common/matrix_view.h"

namespace vibrel {

using cmn::RealVector;
using cmn::RealView;

// Solves A x = lambda B x for the leading n x n blocks (nm = a.ld(), the
// leading dimension shared by a, b and z). A and B are read from their
// upper triangles; on return a's lower triangle holds L^-1 A L^-T and b's
// strict lower triangle the strict lower part of the Cholesky factor L.
// d receives the eigenvalues in ascending order, the columns of z the
// eigenvectors scaled so that x^T B x = 1. work holds 2 nm values: the
// diagonal of L in work(1..n), the sub-diagonal of the tridiagonal form in
// work(nm+1..nm+n).
//
// When an eigenvalue does not converge the message goes to the diagnostics
// file and the values are returned as they stand. When B is not positive
// definite the diagnostics file receives the non-positive eigenvalues of B
// with their vectors and the program ends (ProgramStop, status 1) with one
// line on standard error that names the cause and the file. The diagnostics
// file is fort.7 in the working directory, or the file named by the
// environment variable FORT7.
void diagt(int n, RealView a, RealView b, RealVector d, RealView z, RealVector work);

// The diagnostics of an eigenvalue (index ierr) that tql2 did not find
// within its iterations: four lines in the diagnostics file, which is
// written from its start; diagt goes on afterwards.
void report_tql2_failure(int ierr);

}  // namespace vibrel

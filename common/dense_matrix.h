// Dense-matrix services shared by the charge loop, the Broyden mixer and the
// transport code: inverses, the generalized symmetric eigenproblem with
// sorted eigenvalues, and a few auxiliary operations (pivot-free and
// symmetric inverses, a partition step for complex eigenvalues, debug
// printers).
//
// Matrices are column-major buffers with an explicit leading dimension;
// indices in the descriptions count from 1. The inverses return their
// status and leave the decision to stop to the caller, which may call them
// at many points of a grid.
#pragma once

#include <complex>
#include <vector>

#include "common/matrix_view.h"

namespace cmn {

class LineSink;
class RecordFile;

// How an inversion ended: part 0 when it succeeded; part 1 when the
// factorisation failed, part 2 when the inversion from the factors failed,
// with LAPACK's info of that step (the index of the first zero pivot).
struct InversionStatus {
  int part = 0;
  int info = 0;
  bool ok() const { return part == 0; }
};

// The text of a failed inversion: "ERROR in INVERSION part 1" (or "part 2").
const char* inversion_failure_text(InversionStatus status);

// Ends the program after a failed inversion with the free-format statement
// of that text and LAPACK's info on out.
[[noreturn]] void stop_inversion_failed(LineSink& out, InversionStatus status);

// ainv (ld x ld) = inverse of the leading n x n part of a (ld x ld). All
// ld x ld elements of a are copied first, so the rest of ainv is a's.
[[nodiscard]] InversionStatus invr(double* ainv, const double* a, int n, int ld);

// ainv (n x n) = inverse of a (n x n).
[[nodiscard]] InversionStatus inv(std::complex<double>* ainv, const std::complex<double>* a, int n);

// Storage of repeated complex inversions, kept by its owner between calls:
// the pivots and zgetri's optimal workspace, which is asked for once per
// order and leading dimension.
struct InverseWorkspace {
  std::vector<int> ipiv;
  std::vector<std::complex<double>> work;
  int lwork = 0;  // optimal length for (order, ld) below
  int order = -1, ld = -1;
};

// a (a square view, any leading dimension) replaced by its inverse, with the
// owner's workspace. On failure a holds LAPACK's partial result.
[[nodiscard]] InversionStatus inv(ComplexView a, InverseWorkspace& ws);

// b (a.rows() x any) replaced by a^-1 b, a by its LU factors (partial
// pivoting), with the owner's pivots: the better-conditioned way to apply
// an inverse that is not needed itself. A singular a is reported as part 1
// with LAPACK's info, b then holds nothing of use.
[[nodiscard]] InversionStatus solve(ComplexView a, ComplexView b, InverseWorkspace& ws);

// Storage of repeated Schur decompositions, kept by its owner.
struct SchurWorkspace {
  std::vector<std::complex<double>> values, work;
  std::vector<double> rwork;
};

// The complex Schur form a = z t z^H of a square view: t (upper
// triangular) replaces a, the unitary z goes to z (same order). Returns
// false when LAPACK's QR iteration fails.
[[nodiscard]] bool schur(ComplexView a, ComplexView z, SchurWorkspace& ws);

// Whether the Hermitian matrix whose lower triangle a holds is positive
// definite (a is overwritten by its Cholesky factor, or a partial one).
[[nodiscard]] bool positive_definite(ComplexView a);

// Generalized symmetric-definite eigenproblem a x = w b x of order n on the
// lower triangles of a (lda x n) and b (ldb x n). Eigenvectors, normalised
// so that x^T b x = 1, replace a when ievec != 0; b returns its Cholesky
// factor. iord = -1 sorts ascending, 1 descending, anything else keeps
// LAPACK's (ascending) order. ier = 0 on success, LAPACK's info when it is
// negative (illegal argument), info + n when positive: above 2n the leading
// minor of order ier - 2n of b is not positive definite, otherwise the
// eigenvalue iteration failed. On failure w is left unsorted. extra is
// never reordered here (it may be null).
void ewevge(int lda, int ldb, int n, double* a, double* b, double* w, double* extra, int ievec, int iord, int& ier);

// ewevge with eigenvectors of a and a b whose Cholesky factor an ewevge of
// b has left in `factor` (ldb x n): the same results, to the bit, without
// factorising b again (a loop over problems that share b).
void ewevge_factored(int lda, int ldb, int n, double* a, const double* factor, double* w, double* extra, int iord,
                     int& ier);

// Selection sort of w(1..n) (iord = -1 ascending, 1 descending, otherwise
// nothing), carrying rows 1..nrow of the columns of a (lda x n) along when
// flag != 0 and the entries of extra when flag >= 2. Among equal extreme
// values the first is taken, so the sort is not stable.
void sortvc(int lda, int nrow, int n, double* w, double* a, int iord, int flag, double* extra);

// Auxiliary operations.

// Symmetric indefinite inverse: ld x ld elements of a are copied to ainv,
// then the leading n x n part is inverted from its lower triangle; only the
// lower triangle of that part holds the inverse.
[[nodiscard]] InversionStatus inv_realsymm(double* ainv, const double* a, int n, int ld);

// Gauss-Jordan elimination without pivoting on a (n x n, overwritten):
// ainv enters as the caller's starting matrix B (the unit matrix for an
// inverse) and leaves as a^-1 B. Returns false, with a and ainv untouched,
// when a diagonal element of a is below 1e-8 in magnitude (the caller stops
// with "Errore di inversione").
template <class T>
[[nodiscard]] bool inverse(T* a, T* ainv, int n);

// One partition pass by modulus over w(low..high) around w(pivot): larger
// moduli end on the low side, smaller ones on the high side, the columns of
// c (n x n) move with their values, and pivot returns the final position of
// the pivot value. Positions outside 1..n (or a pivot outside low..high)
// write "Error: out of bound" and end the pass.
void eigensort(std::complex<double>* w, std::complex<double>* c, int n, int low, int high, int& pivot);

// Debug printers. m is reduced to the printable size and written back.
// printmat: leading m x m part of a (leading dimension n), m <= 99, one row
// per line, each element as (ES10.2,ES9.2), then a line holding one blank,
// on standard output.
void printmat(const std::complex<double>* a, int n, int& m);
// The same on out with m <= 150; the real variant writes ES10.2 per element.
void printmat_fc(LineSink& out, const std::complex<double>* a, int n, int& m);
void printmat_fr(LineSink& out, const double* a, int n, int& m);
// Lines (I3,ES17.9) with k and |v(k)| for k = i1..i2, then a line holding
// one blank, on standard output; nothing when the range leaves 1..n.
void printvect(const std::complex<double>* v, int n, int i1, int i2);
// Records (i, j, a(i,j)) for the lower triangle of the leading m x m part
// (m <= n, written back), row by row, skipping elements whose real and
// imaginary parts are both within 1e-15 of zero.
void outmat_c(RecordFile& out, const std::complex<double>* a, int n, int& m);

}  // namespace cmn

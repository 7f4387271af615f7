// The LAPACK and BLAS routines the programs use, and thin C++ wrappers.
//
// The Fortran symbols are declared here and nowhere else. They follow the
// gfortran calling convention: every argument by reference, 32-bit
// integers, and after the last argument one hidden length (size_t) per
// character argument, in the order of the character arguments. Only this
// header passes those lengths; the rest of the code calls the wrappers in
// namespace lapack, which take values, return LAPACK's info and, where a
// routine accepts a workspace query, ask for the optimal workspace first.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <vector>

namespace cmn {

extern "C" {
// Generalized symmetric-definite eigenproblem, QR driver and divide-and-conquer driver.
void dsygv_(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* b,
            const int* ldb, double* w, double* work, const int* lwork, int* info, std::size_t jobz_len,
            std::size_t uplo_len);
void dsygvd_(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* b,
             const int* ldb, double* w, double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t jobz_len, std::size_t uplo_len);
// Its steps: Cholesky factor of b, reduction to a standard problem with
// it, divide-and-conquer driver, back-substitution.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dsygst_(const int* itype, const char* uplo, const int* n, double* a, const int* lda, const double* b,
             const int* ldb, int* info, std::size_t uplo_len);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t side_len,
            std::size_t uplo_len, std::size_t transa_len, std::size_t diag_len);
// Standard symmetric eigenproblem.
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
// LU factorisation and inverse from it, real and complex.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
void zgetri_(const int* n, std::complex<double>* a, const int* lda, const int* ipiv, std::complex<double>* work,
             const int* lwork, int* info);
// Solution of A X = B from the LU factors of A.
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a, const int* lda,
             const int* ipiv, std::complex<double>* b, const int* ldb, int* info, std::size_t trans_len);
// Complex Schur form A = Z T Z^H (T upper triangular).
void zgees_(const char* jobvs, const char* sort, int (*select)(const std::complex<double>*), const int* n,
            std::complex<double>* a, const int* lda, int* sdim, std::complex<double>* w, std::complex<double>* vs,
            const int* ldvs, std::complex<double>* work, const int* lwork, double* rwork, int* bwork, int* info,
            std::size_t jobvs_len, std::size_t sort_len);
// Cholesky factorisation of a Hermitian positive definite matrix.
void zpotrf_(const char* uplo, const int* n, std::complex<double>* a, const int* lda, int* info, std::size_t uplo_len);
// Symmetric indefinite (Bunch-Kaufman) factorisation and inverse from it.
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, std::size_t uplo_len);
void dsytri_(const char* uplo, const int* n, double* a, const int* lda, const int* ipiv, double* work, int* info,
             std::size_t uplo_len);
// Machine parameters.
double dlamch_(const char* cmach, std::size_t cmach_len);
// Matrix products C = alpha op(A) op(B) + beta C.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const std::complex<double>* alpha, const std::complex<double>* a, const int* lda,
            const std::complex<double>* b, const int* ldb, const std::complex<double>* beta, std::complex<double>* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
}

namespace lapack {

// Workspace of the divide-and-conquer eigen driver, kept by its owner
// between calls and grown when a call needs more.
struct EigenWorkspace {
  std::vector<double> work;
  std::vector<int> iwork;
};

// LAPACK reports workspace sizes as doubles; the size to allocate.
inline int workspace_length(double reported) { return std::max(1, static_cast<int>(reported)); }

// dsygv with the caller's workspace (lwork >= 3n - 1).
inline int dsygv(int itype, char jobz, char uplo, int n, double* a, int lda, double* b, int ldb, double* w,
                 double* work, int lwork) {
  int info = 0;
  dsygv_(&itype, &jobz, &uplo, &n, a, &lda, b, &ldb, w, work, &lwork, &info, 1, 1);
  return info;
}

// The optimal workspace lengths of dsygvd (lwork, liwork), ws grown to
// them; 0, or the query's info.
inline int dsygvd_workspace(int itype, char jobz, char uplo, int n, double* a, int lda, double* b, int ldb, double* w,
                            EigenWorkspace& ws, int& lwork, int& liwork) {
  int info = 0;
  double work_size = 0.0;
  int iwork_size = 0;
  const int query = -1;
  dsygvd_(&itype, &jobz, &uplo, &n, a, &lda, b, &ldb, w, &work_size, &query, &iwork_size, &query, &info, 1, 1);
  if (info != 0) return info;
  lwork = workspace_length(work_size);
  liwork = std::max(1, iwork_size);
  if (ws.work.size() < static_cast<std::size_t>(lwork)) ws.work.resize(lwork);
  if (ws.iwork.size() < static_cast<std::size_t>(liwork)) ws.iwork.resize(liwork);
  return 0;
}

// dsygvd with its optimal workspace: one query, then ws is grown if needed.
inline int dsygvd(int itype, char jobz, char uplo, int n, double* a, int lda, double* b, int ldb, double* w,
                  EigenWorkspace& ws) {
  int lwork = 0, liwork = 0;
  int info = dsygvd_workspace(itype, jobz, uplo, n, a, lda, b, ldb, w, ws, lwork, liwork);
  if (info != 0) return info;
  dsygvd_(&itype, &jobz, &uplo, &n, a, &lda, b, &ldb, w, ws.work.data(), &lwork, ws.iwork.data(), &liwork, &info, 1, 1);
  return info;
}

// dsygvd (itype 1, eigenvectors, lower triangles) of a and a b whose
// Cholesky factor l (lower triangle) a dsygvd of b has already formed: its
// remaining steps, with the workspace dsygvd hands them, so that the
// results are the same to the bit. Returns dsygvd's info (never a
// factorisation failure).
inline int dsygvd_factored(int n, double* a, int lda, const double* l, int ldl, double* w, EigenWorkspace& ws) {
  int lwork = 0, liwork = 0;
  // (a query reads neither matrix)
  int info = dsygvd_workspace(1, 'V', 'L', n, a, lda, const_cast<double*>(l), ldl, w, ws, lwork, liwork);
  if (info != 0 || n == 0) return info;
  const int itype = 1;
  dsygst_(&itype, "L", &n, a, &lda, l, &ldl, &info, 1);
  if (info != 0) return info;
  dsyevd_("V", "L", &n, a, &lda, w, ws.work.data(), &lwork, ws.iwork.data(), &liwork, &info, 1, 1);
  if (info != 0) return info;
  const double one = 1.0;
  dtrsm_("L", "L", "T", "N", &n, &n, &one, l, &ldl, a, &lda, 1, 1, 1, 1);
  return 0;
}

// dsyev with its optimal workspace (allocated for the call).
inline int dsyev(char jobz, char uplo, int n, double* a, int lda, double* w) {
  int info = 0;
  double work_size = 0.0;
  const int query = -1;
  dsyev_(&jobz, &uplo, &n, a, &lda, w, &work_size, &query, &info, 1, 1);
  if (info != 0) return info;
  const int lwork = workspace_length(work_size);
  std::vector<double> work(lwork);
  dsyev_(&jobz, &uplo, &n, a, &lda, w, work.data(), &lwork, &info, 1, 1);
  return info;
}

inline int dgetrf(int m, int n, double* a, int lda, int* ipiv) {
  int info = 0;
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
  return info;
}

inline int zgetrf(int m, int n, std::complex<double>* a, int lda, int* ipiv) {
  int info = 0;
  zgetrf_(&m, &n, a, &lda, ipiv, &info);
  return info;
}

// dgetri and zgetri with their optimal workspace: one query, then work is
// grown if needed.
inline int dgetri(int n, double* a, int lda, const int* ipiv, std::vector<double>& work) {
  int info = 0;
  double work_size = 0.0;
  const int query = -1;
  dgetri_(&n, a, &lda, ipiv, &work_size, &query, &info);
  if (info != 0) return info;
  const int lwork = workspace_length(work_size);
  if (work.size() < static_cast<std::size_t>(lwork)) work.resize(lwork);
  dgetri_(&n, a, &lda, ipiv, work.data(), &lwork, &info);
  return info;
}

// The optimal workspace length of zgetri for order n and leading dimension
// lda (a workspace query; no matrix is touched).
inline int zgetri_workspace(int n, int lda) {
  int info = 0;
  std::complex<double> work_size = 0.0;
  const int query = -1;
  zgetri_(&n, nullptr, &lda, nullptr, &work_size, &query, &info);
  return workspace_length(work_size.real());
}

// zgetri with the caller's workspace of lwork elements.
inline int zgetri(int n, std::complex<double>* a, int lda, const int* ipiv, std::complex<double>* work, int lwork) {
  int info = 0;
  zgetri_(&n, a, &lda, ipiv, work, &lwork, &info);
  return info;
}

inline int zgetri(int n, std::complex<double>* a, int lda, const int* ipiv, std::vector<std::complex<double>>& work) {
  int info = 0;
  std::complex<double> work_size = 0.0;
  const int query = -1;
  zgetri_(&n, a, &lda, ipiv, &work_size, &query, &info);
  if (info != 0) return info;
  const int lwork = workspace_length(work_size.real());
  if (work.size() < static_cast<std::size_t>(lwork)) work.resize(lwork);
  zgetri_(&n, a, &lda, ipiv, work.data(), &lwork, &info);
  return info;
}

// B (n x nrhs) replaced by A^-1 B, A given by zgetrf's factors and pivots.
inline int zgetrs(int n, int nrhs, const std::complex<double>* a, int lda, const int* ipiv, std::complex<double>* b,
                  int ldb) {
  int info = 0;
  const char trans = 'N';
  zgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
  return info;
}

// zgees without sorting, with the Schur vectors: T replaces a, Z goes to
// vs, the eigenvalues to w (n); work and rwork (n) are grown to the optimal
// length on a workspace query. info > 0: the QR iteration failed.
inline int zgees(int n, std::complex<double>* a, int lda, std::complex<double>* w, std::complex<double>* vs, int ldvs,
                 std::vector<std::complex<double>>& work, std::vector<double>& rwork) {
  int info = 0, sdim = 0;
  const int query = -1;
  std::complex<double> work_size = 0.0;
  if (rwork.size() < static_cast<std::size_t>(std::max(n, 1))) rwork.resize(std::max(n, 1));
  zgees_("V", "N", nullptr, &n, a, &lda, &sdim, w, vs, &ldvs, &work_size, &query, rwork.data(), nullptr, &info, 1, 1);
  if (info != 0) return info;
  const int lwork = workspace_length(work_size.real());
  if (work.size() < static_cast<std::size_t>(lwork)) work.resize(lwork);
  zgees_("V", "N", nullptr, &n, a, &lda, &sdim, w, vs, &ldvs, work.data(), &lwork, rwork.data(), nullptr, &info, 1, 1);
  return info;
}

// The Cholesky factor of the lower triangle of a; info > 0: the leading
// minor of that order is not positive definite.
inline int zpotrf(int n, std::complex<double>* a, int lda) {
  int info = 0;
  const char uplo = 'L';
  zpotrf_(&uplo, &n, a, &lda, &info, 1);
  return info;
}

// dsytrf and dsytri with the caller's workspace (dsytri needs n doubles).
inline int dsytrf(char uplo, int n, double* a, int lda, int* ipiv, double* work, int lwork) {
  int info = 0;
  dsytrf_(&uplo, &n, a, &lda, ipiv, work, &lwork, &info, 1);
  return info;
}

inline int dsytri(char uplo, int n, double* a, int lda, const int* ipiv, double* work) {
  int info = 0;
  dsytri_(&uplo, &n, a, &lda, ipiv, work, &info, 1);
  return info;
}

// 'E' relative machine epsilon, 'P' epsilon times the base, 'S' safe minimum, ...
inline double dlamch(char cmach) { return dlamch_(&cmach, 1); }

// C = alpha op(A) op(B) + beta C; op is 'N', 'T' (or 'C' for zgemm); C is m x n, k the inner order.
inline void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
  dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

inline void zgemm(char transa, char transb, int m, int n, int k, std::complex<double> alpha,
                  const std::complex<double>* a, int lda, const std::complex<double>* b, int ldb,
                  std::complex<double> beta, std::complex<double>* c, int ldc) {
  zgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// The threads of BLAS and LAPACK. OpenBLAS keeps one count for the whole
// process (OPENBLAS_NUM_THREADS, by default all cores), which its calls
// split their work by; the results depend on that count, to the last bit,
// but not on which thread makes a call. A library without threads of its
// own counts 1.

// The count of each call outside the programs' parallel loops.
int own_blas_threads();
// The count of a call made now.
int blas_threads();

// While one lives, BLAS and LAPACK run each call on `threads` threads (at
// most their own count), and the count is restored afterwards. Holders made
// while another lives, on any thread, change nothing: the first one decides
// for all, so that the items of a loop run on the same count whatever
// thread takes them. With one thread the idle threads of the OpenBLAS pool
// are stopped as well: they would otherwise keep polling for work, for a
// while after each threaded call, on the cores the loop runs on. The next
// threaded call starts them again.
class BlasThreads {
 public:
  explicit BlasThreads(int threads);
  ~BlasThreads();
  BlasThreads(const BlasThreads&) = delete;
  BlasThreads& operator=(const BlasThreads&) = delete;
};

// Every call on the calling thread: independent work items run side by
// side on threads of their own.
class SingleThreadedBlas : public BlasThreads {
 public:
  SingleThreadedBlas() : BlasThreads(1) {}
};

}  // namespace lapack

}  // namespace cmn

#include "common/dense_matrix.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/lapack.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/record_file.h"
#include "common/text/text_file.h"

namespace cmn {

namespace {

using complex = std::complex<double>;

// Offset of element (i, j), counted from 1, in a column-major matrix.
std::size_t at(int i, int j, int ld) { return std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld); }

int getrf(int n, double* a, int ld, int* ipiv) { return lapack::dgetrf(n, n, a, ld, ipiv); }
int getrf(int n, complex* a, int ld, int* ipiv) { return lapack::zgetrf(n, n, a, ld, ipiv); }
int getri(int n, double* a, int ld, const int* ipiv, std::vector<double>& work) {
  return lapack::dgetri(n, a, ld, ipiv, work);
}
int getri(int n, complex* a, int ld, const int* ipiv, std::vector<complex>& work) {
  return lapack::zgetri(n, a, ld, ipiv, work);
}

// ainv = a (all ld x ld elements), then its leading n x n part is inverted
// by LU factorisation with partial pivoting. The inversion from the factors
// runs with the optimal workspace that LAPACK reports for it (the blocked
// algorithm), not with a single column's worth.
template <class T>
InversionStatus lu_inverse(T* ainv, const T* a, int n, int ld) {
  std::copy_n(a, std::size_t(ld) * std::size_t(ld), ainv);
  std::vector<int> ipiv(std::max(n, 1));
  int info = getrf(n, ainv, ld, ipiv.data());
  if (info != 0) return {1, info};
  std::vector<T> work;
  info = getri(n, ainv, ld, ipiv.data(), work);
  if (info != 0) return {2, info};
  return {};
}

template <class T>
void swap_columns(T* a, int ld, int nrow, int i, int k) {
  std::swap_ranges(a + at(1, i, ld), a + at(1, i, ld) + nrow, a + at(1, k, ld));
}

// Rows of the leading m x m part of a (leading dimension n), one row per
// line with each element in `element` (the layout is built for m), then a
// line holding one blank.
template <class T>
void print_rows(LineSink& out, const T* a, int n, int m, const std::string& element) {
  if (m >= 1) {
    std::string text = std::to_string(m);  // e.g. "(3(ES10.2,ES9.2))"
    text.insert(text.begin(), '(');
    text.append("(").append(element).append("))");
    const Layout row(text);
    for (int i = 1; i <= m; ++i) {
      FormattedWriter w(out, row);
      for (int j = 1; j <= m; ++j) w << a[at(i, j, n)];
      w.end();
    }
  }
  ListWriter(out).end();  // a line holding one blank
}

}  // namespace

const char* inversion_failure_text(InversionStatus status) {
  return status.part == 1 ? "ERROR in INVERSION part 1" : "ERROR in INVERSION part 2";
}

void stop_inversion_failed(LineSink& out, InversionStatus status) {
  stop_program(StopKind::error, to_output(out), inversion_failure_text(status), status.info);
}

InversionStatus invr(double* ainv, const double* a, int n, int ld) { return lu_inverse(ainv, a, n, ld); }

InversionStatus inv(complex* ainv, const complex* a, int n) { return lu_inverse(ainv, a, n, n); }

InversionStatus inv(ComplexView a, InverseWorkspace& ws) {
  const int n = a.rows();
  if (a.cols() != n) detail::index_error();
  if (n == 0) return {};
  if (ws.ipiv.size() < std::size_t(n)) ws.ipiv.resize(n);
  if (ws.order != n || ws.ld != a.ld()) {
    ws.lwork = lapack::zgetri_workspace(n, a.ld());
    if (ws.work.size() < std::size_t(ws.lwork)) ws.work.resize(ws.lwork);
    ws.order = n;
    ws.ld = a.ld();
  }
  int info = lapack::zgetrf(n, n, a.data(), a.ld(), ws.ipiv.data());
  if (info != 0) return {1, info};
  info = lapack::zgetri(n, a.data(), a.ld(), ws.ipiv.data(), ws.work.data(), ws.lwork);
  if (info != 0) return {2, info};
  return {};
}

InversionStatus solve(ComplexView a, ComplexView b, InverseWorkspace& ws) {
  const int n = a.rows();
  if (a.cols() != n || b.rows() != n) detail::index_error();
  if (n == 0 || b.cols() == 0) return {};
  if (ws.ipiv.size() < std::size_t(n)) ws.ipiv.resize(n);
  const int info = lapack::zgetrf(n, n, a.data(), a.ld(), ws.ipiv.data());
  if (info != 0) return {1, info};
  lapack::zgetrs(n, b.cols(), a.data(), a.ld(), ws.ipiv.data(), b.data(), b.ld());
  return {};
}

bool schur(ComplexView a, ComplexView z, SchurWorkspace& ws) {
  const int n = a.rows();
  if (a.cols() != n || z.rows() != n || z.cols() != n) detail::index_error();
  if (n == 0) return true;
  if (ws.values.size() < std::size_t(n)) ws.values.resize(n);
  return lapack::zgees(n, a.data(), a.ld(), ws.values.data(), z.data(), z.ld(), ws.work, ws.rwork) == 0;
}

bool positive_definite(ComplexView a) {
  const int n = a.rows();
  if (a.cols() != n) detail::index_error();
  return n == 0 || lapack::zpotrf(n, a.data(), a.ld()) == 0;
}

// The generalized eigenproblem (itype 1: a x = w b x, lower triangles) is
// solved by LAPACK's divide-and-conquer driver dsygvd with the optimal
// workspace it reports. It gives the same eigenvalues and b-normalised
// eigenvectors as the QR driver dsygv, several times faster at the orders
// of the charge loop. The workspace (about 2n^2 doubles with eigenvectors)
// stays with the thread between calls: the charge loop solves problems of
// one order up to 35 times per step, so it is allocated once.
namespace {

thread_local lapack::EigenWorkspace eigen_workspace;

// ewevge's status and order from dsygvd's info.
void eigen_result(int info, int lda, int n, double* a, double* w, double* extra, int ievec, int iord, int& ier) {
  // A positive info above n names the leading minor of b that is not
  // positive definite (info - n); so ier > 2n flags the overlap.
  ier = info <= 0 ? info : info + n;
  if (ier == 0) sortvc(lda, n, n, w, a, iord, ievec != 0 ? 1 : 0, extra);
}

}  // namespace

void ewevge(int lda, int ldb, int n, double* a, double* b, double* w, double* extra, int ievec, int iord, int& ier) {
  const int info = lapack::dsygvd(1, ievec != 0 ? 'V' : 'N', 'L', n, a, lda, b, ldb, w, eigen_workspace);
  eigen_result(info, lda, n, a, w, extra, ievec, iord, ier);
}

void ewevge_factored(int lda, int ldb, int n, double* a, const double* factor, double* w, double* extra, int iord,
                     int& ier) {
  const int info = lapack::dsygvd_factored(n, a, lda, factor, ldb, w, eigen_workspace);
  eigen_result(info, lda, n, a, w, extra, 1, iord, ier);
}

void sortvc(int lda, int nrow, int n, double* w, double* a, int iord, int flag, double* extra) {
  if (n < 2 || (iord != 1 && iord != -1)) return;
  const bool ascending = iord == -1;
  for (int i = 1; i < n; ++i) {
    int k = i;
    for (int j = i + 1; j <= n; ++j) {
      if (ascending ? w[j - 1] < w[k - 1] : w[j - 1] > w[k - 1]) k = j;
    }
    if (k == i) continue;
    std::swap(w[i - 1], w[k - 1]);
    if (flag != 0) swap_columns(a, lda, nrow, i, k);
    if (flag >= 2) std::swap(extra[i - 1], extra[k - 1]);
  }
}

InversionStatus inv_realsymm(double* ainv, const double* a, int n, int ld) {
  std::copy_n(a, std::size_t(ld) * std::size_t(ld), ainv);
  std::vector<int> ipiv(std::max(n, 1));
  std::vector<double> work(std::max(ld, 1));
  int info = lapack::dsytrf('L', n, ainv, ld, ipiv.data(), work.data(), std::max(ld, 1));
  if (info != 0) return {1, info};
  info = lapack::dsytri('L', n, ainv, ld, ipiv.data(), work.data());
  if (info != 0) return {2, info};
  return {};
}

template <class T>
bool inverse(T* a, T* ainv, int n) {
  for (int i = 1; i <= n; ++i)
    if (std::abs(a[at(i, i, n)]) < 1e-8) return false;
  if (n == 1) {
    ainv[0] = T(1) / a[0];
    return true;
  }
  std::vector<T> r(n);
  for (int k = 1; k <= n; ++k) {
    for (int i = 1; i <= n; ++i) r[i - 1] = i == k ? T(0) : a[at(i, k, n)] / a[at(k, k, n)];
    for (int j = 1; j <= n; ++j) {
      const T akj = a[at(k, j, n)];
      const T bkj = ainv[at(k, j, n)];
      for (int i = 1; i <= n; ++i) {
        if (i == k) continue;
        a[at(i, j, n)] -= r[i - 1] * akj;
        ainv[at(i, j, n)] -= r[i - 1] * bkj;
      }
    }
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) ainv[at(i, j, n)] /= a[at(i, i, n)];
  }
  return true;
}

template bool inverse<double>(double*, double*, int);
template bool inverse<complex>(complex*, complex*, int);

// Lomuto partition in descending modulus: the pivot value is parked at
// `high`, larger moduli are gathered from `low` upwards, and the pivot
// value is put after them.
void eigensort(complex* w, complex* c, int n, int low, int high, int& pivot) {
  if (low == high) return;
  if (low < 1 || high > n || pivot < low || pivot > high) {
    list_write(TextFile::standard_output(), "Error: out of bound");
    return;
  }
  auto exchange = [&](int i, int k) {
    if (i == k) return;
    std::swap(w[i - 1], w[k - 1]);
    swap_columns(c, n, n, i, k);
  };
  const double pivot_modulus = std::abs(w[pivot - 1]);
  exchange(pivot, high);
  int store = low;
  for (int i = low; i < high; ++i) {
    if (std::abs(w[i - 1]) > pivot_modulus) exchange(i, store++);
  }
  exchange(store, high);
  pivot = store;
}

void printmat(const complex* a, int n, int& m) {
  m = std::min({m, 99, n});
  print_rows(TextFile::standard_output(), a, n, m, "ES10.2,ES9.2");
}

void printmat_fc(LineSink& out, const complex* a, int n, int& m) {
  m = std::min({m, 150, n});
  print_rows(out, a, n, m, "ES10.2,ES9.2");
}

void printmat_fr(LineSink& out, const double* a, int n, int& m) {
  m = std::min({m, 150, n});
  print_rows(out, a, n, m, "ES10.2");
}

// The range must lie within 1..n: a range that leaves it at either end
// writes nothing rather than reading outside v.
void printvect(const complex* v, int n, int i1, int i2) {
  if (i1 < 1 || i2 > n) return;
  static const Layout line("(I3,ES17.9)");
  LineSink& out = TextFile::standard_output();
  for (int k = i1; k <= i2; ++k) fmt_write(out, line, k, std::abs(v[k - 1]));
  ListWriter(out).end();  // a line holding one blank
}

void outmat_c(RecordFile& out, const complex* a, int n, int& m) {
  m = std::min(m, n);
  RecordBuilder rec;
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= i; ++j) {
      const complex v = a[at(i, j, n)];
      if (std::abs(v.real()) <= 1e-15 && std::abs(v.imag()) <= 1e-15) continue;
      rec.clear();
      rec << i << j << v;
      out.write(rec);
    }
  }
}

}  // namespace cmn

// Matrix products on views: C = alpha op(A) op(B) + beta C through dgemm or
// zgemm, op being 'N' (as is), 'T' (transpose) or, for complex views, 'C'
// (conjugate transpose). The extents of the three views must agree; a
// mismatch is a program fault (std::invalid_argument), found before any
// element is read.
#pragma once

#include <complex>
#include <stdexcept>

#include "common/lapack.h"
#include "common/matrix_view.h"

namespace cmn {

namespace detail {

// The orders m, n, k of op(A) op(B) into C, checked.
template <class T>
void product_orders(char transa, char transb, const MatrixView<const T>& a, const MatrixView<const T>& b,
                    const MatrixView<T>& c, int& m, int& n, int& k) {
  const bool ta = transa != 'N', tb = transb != 'N';
  m = ta ? a.cols() : a.rows();
  k = ta ? a.rows() : a.cols();
  const int kb = tb ? b.cols() : b.rows();
  n = tb ? b.rows() : b.cols();
  if (k != kb || c.rows() != m || c.cols() != n) throw std::invalid_argument("matrix product of mismatched extents");
}

}  // namespace detail

inline void gemm(char transa, char transb, std::complex<double> alpha, const ConstComplexView& a,
                 const ConstComplexView& b, std::complex<double> beta, const ComplexView& c) {
  int m, n, k;
  detail::product_orders<std::complex<double>>(transa, transb, a, b, c, m, n, k);
  if (m == 0 || n == 0) return;
  lapack::zgemm(transa, transb, m, n, k, alpha, a.data(), a.ld(), b.data(), b.ld(), beta, c.data(), c.ld());
}

inline void gemm(char transa, char transb, double alpha, const ConstRealView& a, const ConstRealView& b, double beta,
                 const RealView& c) {
  int m, n, k;
  detail::product_orders<double>(transa, transb, a, b, c, m, n, k);
  if (m == 0 || n == 0) return;
  lapack::dgemm(transa, transb, m, n, k, alpha, a.data(), a.ld(), b.data(), b.ld(), beta, c.data(), c.ld());
}

// C = A B.
inline void gemm(const ConstComplexView& a, const ConstComplexView& b, const ComplexView& c) {
  gemm('N', 'N', 1.0, a, b, 0.0, c);
}
inline void gemm(const ConstRealView& a, const ConstRealView& b, const RealView& c) {
  gemm('N', 'N', 1.0, a, b, 0.0, c);
}

}  // namespace cmn

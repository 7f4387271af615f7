// Complex matrix products on views: C = alpha op(A) op(B) + beta C through
// zgemm, op being 'N' (as is), 'T' (transpose) or 'C' (conjugate
// transpose). The extents of the three views must agree; a mismatch is a
// program fault (std::invalid_argument), found before any element is read.
#pragma once

#include <complex>
#include <stdexcept>

#include "common/lapack.h"
#include "common/matrix_view.h"

inline void gemm(char transa, char transb, std::complex<double> alpha, const ComplexView& a, const ComplexView& b,
                 std::complex<double> beta, const ComplexView& c) {
  const bool ta = transa != 'N', tb = transb != 'N';
  const int m = ta ? a.cols() : a.rows(), k = ta ? a.rows() : a.cols();
  const int kb = tb ? b.cols() : b.rows(), n = tb ? b.rows() : b.cols();
  if (k != kb || c.rows() != m || c.cols() != n) throw std::invalid_argument("matrix product of mismatched extents");
  if (m == 0 || n == 0) return;
  lapack::zgemm(transa, transb, m, n, k, alpha, a.data(), a.ld(), b.data(), b.ld(), beta, c.data(), c.ld());
}

// C = A B.
inline void gemm(const ComplexView& a, const ComplexView& b, const ComplexView& c) { gemm('N', 'N', 1.0, a, b, 0.0, c); }

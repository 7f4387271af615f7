// Small complex matrices for the transport kernel tests: random fills,
// products and inverses computed the plain way (independent of the kernels'
// BLAS paths), and comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "common/dense_matrix.h"
#include "common/farray.h"
#include "common/matrix_view.h"

using cmn::ComplexView;
using cmn::inv;
using cmn::Mat;

namespace transport_testing {

using complex = std::complex<double>;
using Matrix = Mat<complex>;

// A read-only argument of the helpers below: a view, or a matrix (also a
// temporary or a const one).
struct In : ComplexView {
  In(const ComplexView& v) : ComplexView(v) {}  // NOLINT: implicit on purpose
  In(const Matrix& m) : ComplexView(const_cast<complex*>(m.data()), m.rows(), m.cols()) {}  // NOLINT
};

inline Matrix random_matrix(int rows, int cols, unsigned seed, double scale = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-scale, scale);
  Matrix m(rows, cols);
  for (int j = 1; j <= cols; ++j)
    for (int i = 1; i <= rows; ++i) m(i, j) = {u(rng), u(rng)};
  return m;
}

// A real symmetric matrix (imaginary parts 0), plus `diagonal` on the diagonal.
inline Matrix random_symmetric(int n, unsigned seed, double scale = 1.0, double diagonal = 0.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-scale, scale);
  Matrix m(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) m(i, j) = m(j, i) = {u(rng) + (i == j ? diagonal : 0.0), 0.0};
  return m;
}

inline Matrix identity(int n) {
  Matrix m(n, n);
  for (int i = 1; i <= n; ++i) m(i, i) = 1.0;
  return m;
}

inline Matrix copy_of(In a) {
  Matrix m(a.rows(), a.cols());
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) m(i, j) = a(i, j);
  return m;
}

// a b by the definition.
inline Matrix times(In a, In b) {
  Matrix c(a.rows(), b.cols());
  for (int j = 1; j <= b.cols(); ++j)
    for (int k = 1; k <= a.cols(); ++k)
      for (int i = 1; i <= a.rows(); ++i) c(i, j) += a(i, k) * b(k, j);
  return c;
}

inline Matrix adjoint(In a) {
  Matrix c(a.cols(), a.rows());
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) c(j, i) = std::conj(a(i, j));
  return c;
}

inline Matrix transpose(In a) {
  Matrix c(a.cols(), a.rows());
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) c(j, i) = a(i, j);
  return c;
}

// alpha a + beta b.
inline Matrix combine(complex alpha, In a, complex beta, In b) {
  Matrix c(a.rows(), a.cols());
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) c(i, j) = alpha * a(i, j) + beta * b(i, j);
  return c;
}

// The inverse by the copying LU inverse of the dense helpers.
inline Matrix inverse_of(In a) {
  Matrix c = copy_of(a), r(a.rows(), a.rows());
  EXPECT_TRUE(inv(r.data(), c.data(), a.rows()).ok());
  return r;
}

// Largest |a(i,j) - b(i,j)|; NaN when any difference is not a number.
inline double max_difference(In a, In b) {
  EXPECT_EQ(a.rows(), b.rows());
  EXPECT_EQ(a.cols(), b.cols());
  double d = 0.0;
  for (int j = 1; j <= a.cols(); ++j) {
    for (int i = 1; i <= a.rows(); ++i) {
      const double e = std::abs(a(i, j) - b(i, j));
      if (std::isnan(e)) return e;
      d = std::max(d, e);
    }
  }
  return d;
}

inline double max_modulus(In a) {
  Matrix zero(a.rows(), a.cols());
  return max_difference(a, zero);
}

}  // namespace transport_testing

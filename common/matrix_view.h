// A column-major matrix owned by someone else: pointer, extents and leading
// dimension, exactly what LAPACK and BLAS take. Indices count from 1, as
// the physics formulas do, and every element access is checked against the
// view's own extents (std::out_of_range "array index outside its table").
//
// Views of real or complex doubles, writable (RealView, ComplexView) or
// read-only (ConstRealView, ConstComplexView: a writable view converts to
// one, and a const matrix gives one); a block of a view is again a view with
// the parent's leading dimension, so a device or contact sub-block is handed
// to zgemm without a copy. Hot loops take a column pointer once (col) and
// run over it.
#pragma once

#include <complex>
#include <cstddef>
#include <type_traits>

#include "common/farray.h"

namespace cmn {

template <class T>
class MatrixView {
 public:
  MatrixView() = default;
  // rows x cols with leading dimension ld (ld >= rows).
  MatrixView(T* data, int rows, int cols, int ld) : p_(data), rows_(rows), cols_(cols), ld_(ld) {
    if (rows < 0 || cols < 0 || ld < rows) detail::index_error();
  }
  // A dense rows x cols matrix (ld = rows).
  MatrixView(T* data, int rows, int cols) : MatrixView(data, rows, cols, rows) {}
  template <int N1, int N2>
  MatrixView(FArray<T, N1, N2>& a) : MatrixView(a.data(), N1, N2, N1) {}         // NOLINT: a table is its own view
  MatrixView(Mat<T>& a) : MatrixView(a.data(), a.rows(), a.cols(), a.rows()) {}  // NOLINT: so is a matrix
  // Read-only views: of a writable view, of a const table or matrix.
  template <class U>
  requires std::is_same_v<const U, T> MatrixView(const MatrixView<U>& v)
      : MatrixView(v.data(), v.rows(), v.cols(), v.ld()) {}  // NOLINT: widening
  template <class U, int N1, int N2>
  requires std::is_same_v<const U, T> MatrixView(const FArray<U, N1, N2>& a)
      : MatrixView(a.data(), N1, N2, N1) {}  // NOLINT: a const table
  template <class U>
  requires std::is_same_v<const U, T> MatrixView(const Mat<U>& a)
      : MatrixView(a.data(), a.rows(), a.cols(), a.rows()) {}  // NOLINT: a const matrix

  T& operator()(int i, int j) const {
    return p_[detail::checked(i, rows_) + std::size_t(ld_) * detail::checked(j, cols_)];
  }
  // Pointer to element (1, j); the column holds rows() elements.
  T* col(int j) const { return p_ + std::size_t(ld_) * detail::checked(j, cols_); }
  // The m x n block whose first element is (i, j).
  MatrixView block(int i, int j, int m, int n) const {
    if (m < 0 || n < 0 || i < 1 || j < 1 || i - 1 + m > rows_ || j - 1 + n > cols_) detail::index_error();
    return MatrixView(p_ + std::size_t(i - 1) + std::size_t(ld_) * std::size_t(j - 1), m, n, ld_);
  }
  T* data() const { return p_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int ld() const { return ld_; }

 private:
  T* p_ = nullptr;
  int rows_ = 0, cols_ = 0, ld_ = 1;
};

using RealView = MatrixView<double>;
using ComplexView = MatrixView<std::complex<double>>;
using ConstRealView = MatrixView<const double>;
using ConstComplexView = MatrixView<const std::complex<double>>;

// A vector owned by someone else, indexed from 1 and checked.
template <class T>
class VectorView {
 public:
  VectorView(T* data, int n) : p_(data), n_(n) {}
  template <int N>
  VectorView(FArray<T, N>& a) : VectorView(a.data(), N) {}  // NOLINT: a table is its own view

  T& operator()(int i) const { return p_[detail::checked(i, n_)]; }
  T* data() const { return p_; }
  int size() const { return n_; }

 private:
  T* p_;
  int n_;
};

using RealVector = VectorView<double>;

}  // namespace cmn

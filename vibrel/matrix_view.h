// Column-order matrices and vectors owned by someone else, seen through
// 1-based indices and a leading dimension, as the numerical routines of
// vibrel take them: the program passes its fixed-capacity tables (leading
// dimension 1200), tests pass small matrices of their own.
//
// Element access is bounds-checked against the declared extents; hot loops
// take a column pointer once (col) and run over it.
#pragma once

#include <cstddef>

#include "common/farray.h"

namespace vibrel {

using namespace cmn;

class MatrixView {
 public:
  MatrixView(double* data, int ld, int cols) : p_(data), ld_(ld), cols_(cols) {}
  template <int N1, int N2>
  MatrixView(FArray<double, N1, N2>& a) : MatrixView(a.data(), N1, N2) {}  // NOLINT: a table is its own view

  double& operator()(int i, int j) const {
    return p_[detail::checked(i, ld_) + std::size_t(ld_) * detail::checked(j, cols_)];
  }
  // Pointer to element (1, j); the column holds ld() elements.
  double* col(int j) const { return p_ + std::size_t(ld_) * detail::checked(j, cols_); }
  double* data() const { return p_; }
  int ld() const { return ld_; }
  int cols() const { return cols_; }

 private:
  double* p_;
  int ld_, cols_;
};

class VectorView {
 public:
  VectorView(double* data, int n) : p_(data), n_(n) {}
  template <int N>
  VectorView(FArray<double, N>& a) : VectorView(a.data(), N) {}  // NOLINT: a table is its own view

  double& operator()(int i) const { return p_[detail::checked(i, n_)]; }
  double* data() const { return p_; }
  int size() const { return n_; }

 private:
  double* p_;
  int n_;
};

}  // namespace vibrel

// A stack of equally shaped complex matrices in one column-major buffer:
// the array (rows, cols, count) of the physics formulas, plane k being the
// matrix of contact k. Contact blocks HC, SC and the surface Green's
// functions GS are stacks of ncdimmax x ncdimmax planes, the device-contact
// couplings TM, ST stacks of norbdev x ncdimmax planes, the contact
// self-energies SelfEneR stacks of norbdev x norbdev planes.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "common/matrix_view.h"

namespace transport {

namespace detail = cmn::detail;
using cmn::ComplexView;
using cmn::ConstComplexView;

class ComplexStack {
 public:
  ComplexStack() = default;
  // rows x cols x count elements, all zero.
  ComplexStack(int rows, int cols, int count) { resize(rows, cols, count); }
  void resize(int rows, int cols, int count) {
    if (rows < 0 || cols < 0 || count < 0) detail::index_error();
    rows_ = rows;
    cols_ = cols;
    count_ = count;
    v_.assign(std::size_t(rows) * cols * count, {});
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int count() const { return count_; }
  // Plane k = 1..count() as a view with leading dimension rows(): writable
  // from a stack the caller may change, read-only from a const one.
  ComplexView plane(int k) { return ComplexView(v_.data() + offset(k), rows_, cols_, rows_); }
  ConstComplexView plane(int k) const { return ConstComplexView(v_.data() + offset(k), rows_, cols_, rows_); }
  std::complex<double>* data() { return v_.data(); }
  void fill(std::complex<double> value) { v_.assign(v_.size(), value); }

 private:
  std::size_t offset(int k) const { return std::size_t(rows_) * cols_ * detail::checked(k, count_); }

  int rows_ = 0, cols_ = 0, count_ = 0;
  std::vector<std::complex<double>> v_;
};

}  // namespace transport

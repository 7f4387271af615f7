// Arrays indexed from 1 in column order, as the physics formulas count.
//
// FArray is fixed-size storage (global tables, run state; a move copies
// it); Mat is a dynamically sized matrix whose data() goes straight to
// LAPACK/BLAS.
// Every index is checked: an index outside the declared extent throws
// std::out_of_range instead of touching memory past the table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cmn {

namespace detail {
[[noreturn]] inline void index_error() { throw std::out_of_range("array index outside its table"); }
inline constexpr std::size_t checked(int i, int n) {
  if (static_cast<unsigned>(i - 1) >= static_cast<unsigned>(n)) [[unlikely]]
    index_error();
  return static_cast<std::size_t>(i - 1);
}
}  // namespace detail

template <class T, int N1, int N2 = 1, int N3 = 1, int N4 = 1>
struct FArray {
  static constexpr std::size_t size = std::size_t(N1) * N2 * N3 * N4;
  std::array<T, size> v{};

  static constexpr std::size_t flat(int i, int j = 1, int k = 1, int l = 1) {
    return detail::checked(i, N1) +
           std::size_t(N1) * (detail::checked(j, N2) +
                              std::size_t(N2) * (detail::checked(k, N3) + std::size_t(N3) * detail::checked(l, N4)));
  }
  T& operator()(int i, int j = 1, int k = 1, int l = 1) { return v[flat(i, j, k, l)]; }
  const T& operator()(int i, int j = 1, int k = 1, int l = 1) const { return v[flat(i, j, k, l)]; }
  T* data() { return v.data(); }
  const T* data() const { return v.data(); }
  void fill(const T& value) { v.fill(value); }
};

// Dense matrix in column order with leading dimension rows(). A matrix
// moved from is empty (0 x 0), so that every index into it fails its check.
template <class T>
class Mat {
 public:
  Mat() = default;
  Mat(int rows, int cols) : rows_(rows), cols_(cols), v_(std::size_t(rows) * cols) {}
  Mat(const Mat&) = default;
  Mat& operator=(const Mat&) = default;
  Mat(Mat&& other) noexcept
      : rows_(std::exchange(other.rows_, 0)), cols_(std::exchange(other.cols_, 0)), v_(std::move(other.v_)) {
    other.v_.clear();
  }
  Mat& operator=(Mat&& other) noexcept {
    if (this != &other) {
      rows_ = std::exchange(other.rows_, 0);
      cols_ = std::exchange(other.cols_, 0);
      v_ = std::move(other.v_);
      other.v_.clear();
    }
    return *this;
  }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    v_.assign(std::size_t(rows) * cols, T{});
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  T& operator()(int i, int j) { return v_[index(i, j)]; }
  const T& operator()(int i, int j) const { return v_[index(i, j)]; }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  T* col(int j) { return v_.data() + std::size_t(rows_) * detail::checked(j, cols_); }
  const T* col(int j) const { return v_.data() + std::size_t(rows_) * detail::checked(j, cols_); }
  void fill(const T& value) { std::fill(v_.begin(), v_.end(), value); }

 private:
  std::size_t index(int i, int j) const {
    return detail::checked(i, rows_) + std::size_t(rows_) * detail::checked(j, cols_);
  }
  int rows_ = 0, cols_ = 0;
  std::vector<T> v_;
};

}  // namespace cmn

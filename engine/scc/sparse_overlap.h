// The overlap by columns without its zero elements, and the Mulliken
// populations of states on the atoms taken from it.
//
// Two orbitals overlap only within the reach of the Slater-Koster tables, so
// in a structure that spans several times that reach most atom pairs have a
// block of zeros: (S^T c)_mu = sum_nu S(nu, mu) c_nu needs only the
// non-zero elements of column mu. The participation analysis of the empty
// levels reads nothing of S^T c but the populations of each level on the
// atoms, and takes them from here at a fraction of the cost of the dense
// product (the occupied levels share the dense product that the Mulliken
// charges are made from).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/farray.h"

namespace engine {

using cmn::Mat;

class SparseOverlap {
 public:
  // The non-zero elements of the square matrix s, column by column, rows
  // ascending, when they are few enough to be read for less than the dense
  // product costs (cheaper_than_dense); otherwise only their number.
  explicit SparseOverlap(const Mat<double>& s);

  int order() const { return order_; }
  // Non-zero elements per element of the matrix, 0..1.
  double fill() const { return fill_; }
  // Whether the populations of the levels cost less from the non-zero
  // elements than from the dense product S^T c (a matrix product at BLAS
  // speed); only then are the elements held.
  bool cheaper_than_dense() const;

  // Column mu (1-based) of a matrix whose elements are held: the rows
  // (0-based) of its non-zero elements and their values.
  std::span<const int> rows(int mu) const { return {row_.data() + start_[std::size_t(mu) - 1], length(mu)}; }
  std::span<const double> values(int mu) const { return {value_.data() + start_[std::size_t(mu) - 1], length(mu)}; }

 private:
  std::size_t length(int mu) const { return start_[std::size_t(mu)] - start_[std::size_t(mu) - 1]; }
  int order_ = 0;
  double fill_ = 0.0;
  std::vector<std::size_t> start_;  // column mu holds the elements start_[mu-1] .. start_[mu]-1
  std::vector<int> row_;
  std::vector<double> value_;
};

// The Mulliken populations of the levels first..last (columns of evec,
// order s.order()) on the nn atoms, occupation not included:
// pat[(k - first) nn + a - 1] = sum over the orbitals mu of atom a, in
// order, of c_mu,k (S^T c_k)_mu, each (S^T c_k)_mu summed over the rows of
// column mu in ascending order. `scratch` is the caller's, reused from one
// call to the next.
void state_populations(const SparseOverlap& s, const Mat<double>& evec, int first, int last, int nn,
                       std::span<const int> ind, std::vector<double>& scratch, std::span<double> pat);

}  // namespace engine

#include "engine/scc/sparse_overlap.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace engine {

namespace {

// Levels taken in one pass over the overlap: their coefficients of one
// orbital lie side by side (two cache lines), so that every non-zero
// element read serves them all.
constexpr int levels_per_pass = 16;

// Fill below which the populations cost less from the non-zero elements
// than from the dense product: per element the sums below take some four
// times as long as the matrix product (measured on one core at 2000
// orbitals: as long as the product at a fill of 0.2-0.3).
constexpr double sparse_fill = 0.25;

using Lanes = std::array<double, levels_per_pass>;

// The coefficients of the levels first..last, orbital by orbital: row mu
// of x (0-based) holds c_mu,first .. c_mu,last, then zeros up to the
// width of a pass.
void interleave(const Mat<double>& evec, int first, int last, std::vector<double>& x) {
  const std::size_t n = std::size_t(evec.rows());
  x.assign(n * levels_per_pass, 0.0);
  for (int k = first; k <= last; ++k) {
    const double* c = evec.col(k);
    double* to = x.data() + (k - first);
    for (std::size_t mu = 0; mu < n; ++mu) to[mu * levels_per_pass] = c[mu];
  }
}

const double* lanes(const std::vector<double>& x, int mu) { return x.data() + std::size_t(mu) * levels_per_pass; }

// The populations of one pass's levels on the orbitals of atom a
// (orbitals ind[a-1] .. ind[a]-1, 0-based).
Lanes atom_populations(const SparseOverlap& s, const std::vector<double>& x, std::span<const int> ind, int a) {
  Lanes q{};
  for (int mu = ind[std::size_t(a) - 1]; mu < ind[std::size_t(a)]; ++mu) {
    // (S^T c)_mu of every level of the pass
    Lanes sc{};
    const std::span<const int> rows = s.rows(mu + 1);
    const std::span<const double> values = s.values(mu + 1);
    for (std::size_t e = 0; e < rows.size(); ++e) {
      const double v = values[e];
      const double* c = lanes(x, rows[e]);
      for (int l = 0; l < levels_per_pass; ++l) sc[std::size_t(l)] += v * c[l];
    }
    const double* c = lanes(x, mu);
    for (int l = 0; l < levels_per_pass; ++l) q[std::size_t(l)] += c[l] * sc[std::size_t(l)];
  }
  return q;
}

}  // namespace

SparseOverlap::SparseOverlap(const Mat<double>& s) : order_(s.rows()) {
  const std::size_t n = std::size_t(order_);
  std::size_t nonzero = 0;
  for (int mu = 1; mu <= order_; ++mu)
    nonzero += std::size_t(std::count_if(s.col(mu), s.col(mu) + n, [](double v) { return v != 0.0; }));
  fill_ = n > 0 ? double(nonzero) / (double(n) * double(n)) : 0.0;
  if (!cheaper_than_dense()) return;
  row_.reserve(nonzero);
  value_.reserve(nonzero);
  start_.reserve(n + 1);
  start_.push_back(0);
  for (int mu = 1; mu <= order_; ++mu) {
    const double* col = s.col(mu);
    for (int nu = 0; nu < order_; ++nu)
      if (col[nu] != 0.0) {
        row_.push_back(nu);
        value_.push_back(col[nu]);
      }
    start_.push_back(row_.size());
  }
}

bool SparseOverlap::cheaper_than_dense() const { return fill_ < sparse_fill; }

void state_populations(const SparseOverlap& s, const Mat<double>& evec, int first, int last, int nn,
                       std::span<const int> ind, std::vector<double>& scratch, std::span<double> pat) {
  if (first <= last && !s.cheaper_than_dense())
    throw std::invalid_argument("state populations from an overlap whose elements are not held");
  for (int k0 = first; k0 <= last; k0 += levels_per_pass) {
    const int k1 = std::min(last, k0 + levels_per_pass - 1);
    interleave(evec, k0, k1, scratch);
    for (int a = 1; a <= nn; ++a) {
      const Lanes q = atom_populations(s, scratch, ind, a);
      for (int k = k0; k <= k1; ++k)
        pat[std::size_t(k - first) * std::size_t(nn) + std::size_t(a) - 1] = q[std::size_t(k - k0)];
    }
  }
}

}  // namespace engine

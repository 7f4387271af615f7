#include "engine/electrostatics/lattice_pair_sums.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "common/lapack.h"
#include "common/parallel_loop.h"

namespace engine {

using namespace cmn;

namespace {

// Reciprocal shells: the last one allowed and the first that may end a sum.
constexpr int recip_last = 20, recip_first_test = 2;

// Matrix products are split into blocks of this many columns, one BLAS call
// (on one thread) each: the same calls whatever the number of cores.
constexpr int block_columns = 32;
int column_blocks(int n) { return (n + block_columns - 1) / block_columns; }

Vec3 difference(const Coordinates& x, int a, int b) {
  return {x(1, a) - x(1, b), x(2, a) - x(2, b), x(3, a) - x(3, b)};
}

unsigned bit(LatticeSum sum) { return 1u << static_cast<unsigned>(sum); }

// A pair's state from its two real-space sums: their values, last shells
// and failures; the reciprocal sum starts at 0, and at shell 0.
template <class Pair, class T>
Pair from_real_space(const RealSpaceSums<T>& sums, LatticeSum shortrange, LatticeSum real) {
  Pair p{};
  if constexpr (std::is_same_v<T, Vec3>) {
    p.shortrange = sums.shortrange;
    p.real = sums.real;
  } else {
    p.shortrange[0] = sums.shortrange;
    p.real[0] = sums.real;
  }
  p.last.shortrange = sums.shortrange_end.last;
  p.last.real = sums.real_end.last;
  if (!sums.shortrange_end.converged) p.failed |= bit(shortrange);
  if (!sums.real_end.converged) p.failed |= bit(real);
  return p;
}

// The columns k0 + 1 .. k0 + width of block b (from 1).
struct ColumnBlock {
  int k0, width;
};
ColumnBlock column_block(int b, int n) {
  return {(b - 1) * block_columns, std::min(block_columns, n - (b - 1) * block_columns)};
}

}  // namespace

LatticePairSums::LatticePairSums(EwaldCell& cell, double tol, int threads)
    : cell_(cell), tol_(tol), threads_(threads) {}

PairShells LatticePairSums::shells(int i, int k) const {
  if (k < 1 || i < k || i > nn_) throw std::out_of_range("no pair of the lower triangle");
  return pairs_[slot(i, k)].last;
}

void LatticePairSums::start(int nn, const Coordinates& x, const TypeValues& uhubb) {
  nn_ = nn;
  x_ = &x;
  pairs_ = std::make_unique_for_overwrite<PairState[]>(std::size_t(nn) * std::size_t(nn + 1) / 2);
  active_ = 0;
  failed_ = false;
  // The cell keeps these per pair of Hubbard values; taken here, before
  // the threads start, so that the threads only read.
  for (int a = 1; a <= cap::max_types; ++a)
    for (int b = 1; b <= cap::max_types; ++b) zero_(a, b) = cell_.zero_terms(uhubb(a), uhubb(b));
}

// cos_(p, i) = cos(G_p . x_i) and sin_(p, i) = sin(G_p . x_i) for the
// points p of the first half of reciprocal shell s (rows) and the atoms
// (columns), one atom per item. Returns the shell.
std::span<const ReciprocalPoint> LatticePairSums::phase_tables(int s) {
  const auto shell = cell_.reciprocal_shell(s);
  const std::size_t h = shell.size() / 2;
  cos_.resize(h * std::size_t(nn_));
  sin_.resize(h * std::size_t(nn_));
  parallel_for(nn_, threads_, [&](int i, int) {
    const double x1 = (*x_)(1, i), x2 = (*x_)(2, i), x3 = (*x_)(3, i);
    double* c = cos_.data() + h * std::size_t(i - 1);
    double* sn = sin_.data() + h * std::size_t(i - 1);
    for (std::size_t p = 0; p < h; ++p) {
      const Vec3& g = shell[p].g;
      const double phase = g[0] * x1 + g[1] * x2 + g[2] * x3;
      c[p] = std::cos(phase);
      sn[p] = std::sin(phase);
    }
  });
  return shell;
}

// The test after reciprocal shell s of a pair whose shell measure is
// `measure`: true when it ends the pair's sum, passed or at the last shell
// allowed (then a failure of `sum`).
bool LatticePairSums::settle(int s, PairState& p, double measure, LatticeSum sum) {
  p.last.reciprocal = s;
  const bool converged = s >= recip_first_test && std::fabs(measure) <= tol_;
  if (!converged && s < recip_last) return false;
  p.active = false;
  if (!converged) {
    p.failed |= bit(sum);
    failed_ = true;
  }
  return true;
}

// The pairs whose sums ended in a shell, counted per item of its loop.
void LatticePairSums::end_shell(const std::vector<int>& ended) {
  for (int e : ended) active_ -= e;
}

// Reciprocal sums of phi for the pairs k <= i. The full shell holds G and
// -G with equal terms, so its terms are twice those of the first half:
// T = 2 A^T A (lower triangle) with A(p, i) = w_p^(1/2) cos(G_p . x_i) and,
// in the rows below, w_p^(1/2) sin(G_p . x_i). Per block of columns: the
// operand's columns, their product and the pairs' tests.
void LatticePairSums::gamma_reciprocal() {
  const int nn = nn_;
  active_ = nn * (nn + 1) / 2;
  std::vector<double>& product = product_[0];
  product.resize(std::size_t(nn) * std::size_t(nn));
  std::vector<int> ended(static_cast<std::size_t>(column_blocks(nn)));
  for (int s = 1; active_ > 0; ++s) {
    const auto shell = phase_tables(s);
    const std::size_t h = shell.size() / 2;
    table_.resize(2 * h * std::size_t(nn));
    parallel_for(column_blocks(nn), threads_, [&](int b, int) {
      const auto [k0, width] = column_block(b, nn);
      for (int i = k0 + 1; i <= k0 + width; ++i) {
        const double* c = cos_.data() + h * std::size_t(i - 1);
        const double* sn = sin_.data() + h * std::size_t(i - 1);
        double* a = table_.data() + 2 * h * std::size_t(i - 1);
        for (std::size_t p = 0; p < h; ++p) {
          const double root = std::sqrt(shell[p].weight);
          a[p] = root * c[p];
          a[h + p] = root * sn[p];
        }
      }
    });
    // Columns k0..k1 of the lower triangle: rows k0..nn.
    parallel_for(column_blocks(nn), threads_, [&](int b, int) {
      const auto [k0, width] = column_block(b, nn);
      const double* a = table_.data() + 2 * h * std::size_t(k0);
      lapack::dgemm('T', 'N', nn - k0, width, int(2 * h), 2.0, a, int(2 * h), a, int(2 * h), 0.0,
                    product.data() + std::size_t(k0) * (std::size_t(nn) + 1), nn);
      int e = 0;
      for (int k = k0 + 1; k <= k0 + width; ++k)
        for (int i = k; i <= nn; ++i) {
          PairState& p = pair(i, k);
          if (!p.active) continue;
          const double terms = product[at(i, k)];
          p.reciprocal[0] += terms;
          e += settle(s, p, terms / cell_.vol(), LatticeSum::phi_reciprocal);
        }
      ended[std::size_t(b) - 1] = e;
    });
    end_shell(ended);
  }
}

// The last reciprocal shell of each gradient pair k < i, k <= kc. The
// measure sums |e| / V = w |sin(G.(x_k - x_i))| / V over a shell, which is
// no product, and does not depend on the sums: the tests of all shells are
// made first, pair by pair, unless the sum of w / V over the shell, which
// no pair's measure exceeds, already passes the test.
void LatticePairSums::gradient_shells(int kc) {
  const int nn = nn_;
  std::vector<int> ended(static_cast<std::size_t>(nn));
  for (int s = 1; active_ > 0; ++s) {
    const auto shell = cell_.reciprocal_shell(s);
    const std::size_t h = shell.size() / 2;
    double bound = 0.0;
    for (std::size_t p = 0; p < h; ++p) bound += shell[p].weight;
    bound = 2.0 * bound / cell_.vol();
    // Before the first test the measure does not matter.
    const bool all_pass = s < recip_first_test || bound * (1.0 + 1e-12) <= tol_;
    if (!all_pass) phase_tables(s);
    // |e| / V summed over the shell for the pair (i, k).
    auto measure = [&](int i, int k) {
      const double* ci = cos_.data() + h * std::size_t(i - 1);
      const double* si = sin_.data() + h * std::size_t(i - 1);
      const double* ck = cos_.data() + h * std::size_t(k - 1);
      const double* sk = sin_.data() + h * std::size_t(k - 1);
      double m = 0.0;
      for (std::size_t p = 0; p < h; ++p) m += shell[p].weight * std::fabs(sk[p] * ci[p] - ck[p] * si[p]);
      return 2.0 * m / cell_.vol();
    };
    parallel_for(nn, threads_, [&](int i, int) {
      int e = 0;
      for (int k = 1; k <= std::min(i - 1, kc); ++k) {
        PairState& p = pair(i, k);
        if (p.active) e += settle(s, p, all_pass ? 0.0 : measure(i, k), LatticeSum::phi1_reciprocal);
      }
      ended[std::size_t(i) - 1] = e;
    });
    end_shell(ended);
  }
}

// Reciprocal sums of phi1 for the pairs k < i, k <= kc up to their last
// shells. Per component c, with P(i, k) = sum_p cos(G_p.x_i) w_p G_pc
// sin(G_p.x_k) over the first half of the shell, the full shell adds
// -2 (P(i, k) - P(k, i)). Per shell the three products are formed by
// blocks of columns; then each block of columns k adds the terms of its
// pairs, reading P(k, i) tile by tile.
void LatticePairSums::gradient_reciprocal(int kc) {
  const int nn = nn_;
  int last = 0;
  for (int k = 1; k <= kc; ++k)
    for (int i = k + 1; i <= nn; ++i) {
      const PairState& p = pair(i, k);
      if (p.ewald) last = std::max(last, p.last.reciprocal);
    }
  for (std::vector<double>& product : product_) product.resize(std::size_t(nn) * std::size_t(nn));
  for (int s = 1; s <= last; ++s) {
    const auto shell = phase_tables(s);
    const std::size_t h = shell.size() / 2;
    table_.resize(3 * h * std::size_t(nn));
    // Column k of operand c: w G_c sin(G.x_k); of P the rows the pairs
    // read: all in the columns k <= kc, the first kc in the others.
    parallel_for(column_blocks(nn), threads_, [&](int b, int) {
      const auto [k0, width] = column_block(b, nn);
      for (std::size_t c = 0; c < 3; ++c) {
        double* t = table_.data() + c * h * std::size_t(nn);
        for (std::size_t q = h * std::size_t(k0); q < h * std::size_t(k0 + width); ++q)
          t[q] = shell[q % h].weight * shell[q % h].g[c] * sin_[q];
        lapack::dgemm('T', 'N', k0 < kc ? nn : kc, width, int(h), 1.0, cos_.data(), int(h), t + h * std::size_t(k0),
                      int(h), 0.0, product_[c].data() + std::size_t(nn) * std::size_t(k0), nn);
      }
    });
    parallel_for(column_blocks(kc), threads_, [&](int b, int) {
      const auto [k0, width] = column_block(b, kc);
      for (int i0 = k0; i0 < nn; i0 += block_columns)
        for (int k = k0 + 1; k <= k0 + width; ++k)
          for (int i = std::max(i0 + 1, k + 1); i <= std::min(i0 + block_columns, nn); ++i) {
            PairState& p = pair(i, k);
            if (!p.ewald || p.last.reciprocal < s) continue;
            for (std::size_t c = 0; c < 3; ++c)
              p.reciprocal[c] += -2.0 * (product_[c][at(i, k)] - product_[c][at(k, i)]);
          }
    });
  }
}

// Pairs in matrix order: rows i from first_row, columns k = 1 to
// min(i - first_row + 1, kmax).
void LatticePairSums::stop_at_first_failure(int first_row, int kmax, const std::array<LatticeSum, 3>& order) const {
  if (!failed_) return;
  for (int i = first_row; i <= nn_; ++i)
    for (int k = 1; k <= std::min(i - first_row + 1, kmax); ++k) {
      const unsigned failed = pairs_[slot(i, k)].failed;
      for (LatticeSum sum : order)
        if (failed & bit(sum)) stop_unconverged(sum);
    }
}

void LatticePairSums::gamma(int nn, const Coordinates& x, const TypeTable& izp, const TypeValues& uhubb,
                            PairMatrix& gammamat) {
  start(nn, x, uhubb);
  parallel_for(nn, threads_, scratch_, [&](int i, ImageScratch& w) {
    bool failed = false;
    for (int k = 1; k <= i; ++k) {
      const ShortRangeTerms terms{uhubb(izp(i)), uhubb(izp(k)), zero_(izp(i), izp(k)).value2};
      const RealSpaceSums<double> sums = real_space_value(difference(x, i, k), cell_, true, terms, tol_, w);
      PairState& p = pair(i, k);
      p = from_real_space<PairState>(sums, LatticeSum::shortrange, LatticeSum::phi_real);
      p.active = true;
      failed = failed || p.failed != 0;
    }
    if (failed) failed_ = true;
  });
  gamma_reciprocal();
  stop_at_first_failure(1, nn, {LatticeSum::shortrange, LatticeSum::phi_reciprocal, LatticeSum::phi_real});
  parallel_for(nn, threads_, [&](int k, int) {
    for (int i = k; i <= nn; ++i) {
      const PairState& p = pair(i, k);
      gammamat(i, k) = p.shortrange[0] + phi_value(difference(x, i, k), cell_, p.real[0], p.reciprocal[0]);
    }
  });
}

void LatticePairSums::gradient(int nn, const Coordinates& x, const TypeTable& izp, const TypeValues& uhubb, int kmax,
                               PairMatrix& derivx, PairMatrix& derivy, PairMatrix& derivz) {
  start(nn, x, uhubb);
  const int kc = std::min(kmax, nn);
  std::vector<int> summing(static_cast<std::size_t>(nn));  // per row: pairs with an Ewald sum
  parallel_for(nn, threads_, scratch_, [&](int i, ImageScratch& w) {
    bool failed = false;
    for (int k = 1; k <= std::min(i - 1, kc); ++k) {
      // phi1 is 0 between atoms that coincide; the other pairs sum.
      const Vec3 r = difference(x, k, i);
      const bool ewald = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] >= ewald_const::zero_distance;
      const ShortRangeTerms terms{uhubb(izp(k)), uhubb(izp(i)), zero_(izp(k), izp(i)).derivative2};
      const RealSpaceSums<Vec3> sums = real_space_gradient(r, cell_, ewald, terms, tol_, w);
      PairState& p = pair(i, k);
      p = from_real_space<PairState>(sums, LatticeSum::shortrange1, LatticeSum::phi1_real);
      p.active = p.ewald = ewald;
      summing[std::size_t(i) - 1] += ewald ? 1 : 0;
      failed = failed || p.failed != 0;
    }
    if (failed) failed_ = true;
  });
  for (int count : summing) active_ += count;
  gradient_shells(kc);
  stop_at_first_failure(2, kc, {LatticeSum::shortrange1, LatticeSum::phi1_reciprocal, LatticeSum::phi1_real});
  gradient_reciprocal(kc);
  parallel_for(kc, threads_, [&](int k, int) {
    for (int i = k + 1; i <= nn; ++i) {
      const PairState& p = pair(i, k);
      const Vec3 ew = p.ewald ? phi1_value(cell_, p.real, p.reciprocal) : Vec3{0.0, 0.0, 0.0};
      derivx(i, k) = p.shortrange[0] + ew[0];
      derivy(i, k) = p.shortrange[1] + ew[1];
      derivz(i, k) = p.shortrange[2] + ew[2];
    }
  });
}

}  // namespace engine

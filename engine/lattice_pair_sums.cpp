#include "engine/lattice_pair_sums.h"

#include <algorithm>
#include <cmath>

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

// The last shells of a pair's two real-space sums, and their failures.
template <class Pair, class T>
void record_ends(Pair& p, const RealSpaceSums<T>& sums, LatticeSum shortrange, LatticeSum real) {
  p.last.shortrange = sums.shortrange_end.last;
  p.last.real = sums.real_end.last;
  if (!sums.shortrange_end.converged) p.failed |= bit(shortrange);
  if (!sums.real_end.converged) p.failed |= bit(real);
}

}  // namespace

LatticePairSums::LatticePairSums(EwaldCell& cell, double tol, int threads)
    : cell_(cell), tol_(tol), threads_(threads) {}

PairShells LatticePairSums::shells(int i, int k) const { return pairs_.at(at(i, k)).last; }

void LatticePairSums::start(int nn, const Coordinates& x, const TypeValues& uhubb) {
  nn_ = nn;
  x_ = &x;
  pairs_.assign(std::size_t(nn) * std::size_t(nn), PairState{});
  active_ = 0;
  // The cell keeps these per pair of Hubbard values; taken here, before
  // the threads start, so that the threads only read.
  for (int a = 1; a <= cap::max_types; ++a)
    for (int b = 1; b <= cap::max_types; ++b) zero_(a, b) = cell_.zero_terms(uhubb(a), uhubb(b));
}

// cos_(p, i) = cos(G_p . x_i) and sin_(p, i) = sin(G_p . x_i) for the
// points p of the first half of reciprocal shell s (rows) and the atoms
// (columns). Returns the shell.
std::span<const ReciprocalPoint> LatticePairSums::phase_tables(int s) {
  const auto shell = cell_.reciprocal_shell(s);
  const std::size_t h = shell.size() / 2;
  cos_.resize(h * std::size_t(nn_));
  sin_.resize(h * std::size_t(nn_));
  for (int i = 1; i <= nn_; ++i) {
    const double x1 = (*x_)(1, i), x2 = (*x_)(2, i), x3 = (*x_)(3, i);
    double* c = cos_.data() + h * std::size_t(i - 1);
    double* sn = sin_.data() + h * std::size_t(i - 1);
    for (std::size_t p = 0; p < h; ++p) {
      const Vec3& g = shell[p].g;
      const double phase = g[0] * x1 + g[1] * x2 + g[2] * x3;
      c[p] = std::cos(phase);
      sn[p] = std::sin(phase);
    }
  }
  return shell;
}

// The test after reciprocal shell s of a pair whose shell measure is
// `measure`: it ends the pair's sum when passed, or when s is the last
// shell allowed (then a failure of `sum`).
void LatticePairSums::settle(int s, PairState& p, double measure, LatticeSum sum) {
  p.last.reciprocal = s;
  const bool converged = s >= recip_first_test && std::fabs(measure) <= tol_;
  if (!converged && s < recip_last) return;
  p.active = false;
  --active_;
  if (!converged) p.failed |= bit(sum);
}

// Reciprocal sums of phi for the pairs k <= i. The full shell holds G and
// -G with equal terms, so its terms are twice those of the first half:
// T = 2 A^T A (lower triangle) with A(p, i) = w_p^(1/2) cos(G_p . x_i) and,
// in the rows below, w_p^(1/2) sin(G_p . x_i).
void LatticePairSums::gamma_reciprocal() {
  const int nn = nn_;
  for (int k = 1; k <= nn; ++k)
    for (int i = k; i <= nn; ++i) pairs_[at(i, k)].active = true;
  active_ = nn * (nn + 1) / 2;
  for (int s = 1; active_ > 0; ++s) {
    const auto shell = phase_tables(s);
    const std::size_t h = shell.size() / 2;
    table_.resize(2 * h * std::size_t(nn));
    for (int i = 1; i <= nn; ++i) {
      const double* c = cos_.data() + h * std::size_t(i - 1);
      const double* sn = sin_.data() + h * std::size_t(i - 1);
      double* a = table_.data() + 2 * h * std::size_t(i - 1);
      for (std::size_t p = 0; p < h; ++p) {
        const double root = std::sqrt(shell[p].weight);
        a[p] = root * c[p];
        a[h + p] = root * sn[p];
      }
    }
    // Columns k0..k1 of the lower triangle: rows k0..nn.
    product_.resize(std::size_t(nn) * std::size_t(nn));
    parallel_for(column_blocks(nn), threads_, [&](int b, int) {
      const int k0 = (b - 1) * block_columns, width = std::min(block_columns, nn - k0);
      const double* a = table_.data() + 2 * h * std::size_t(k0);
      lapack::dgemm('T', 'N', nn - k0, width, int(2 * h), 2.0, a, int(2 * h), a, int(2 * h), 0.0,
                    product_.data() + std::size_t(k0) * (std::size_t(nn) + 1), nn);
    });
    for (int k = 1; k <= nn; ++k)
      for (int i = k; i <= nn; ++i) {
        PairState& p = pairs_[at(i, k)];
        if (!p.active) continue;
        const double terms = product_[at(i, k)];
        p.reciprocal[0] += terms;
        settle(s, p, terms / cell_.vol(), LatticeSum::phi_reciprocal);
      }
  }
}

// The last reciprocal shell of each gradient pair k < i, k <= kc. The
// measure sums |e| / V = w |sin(G.(x_k - x_i))| / V over a shell, which is
// no product, and does not depend on the sums: the tests of all shells are
// made first, pair by pair, unless the sum of w / V over the shell, which
// no pair's measure exceeds, already passes the test.
void LatticePairSums::gradient_shells(int kc) {
  const int nn = nn_;
  std::vector<double>& measure = product_;
  measure.resize(std::size_t(nn) * std::size_t(nn));
  for (int s = 1; active_ > 0; ++s) {
    const auto shell = cell_.reciprocal_shell(s);
    const std::size_t h = shell.size() / 2;
    double bound = 0.0;
    for (std::size_t p = 0; p < h; ++p) bound += shell[p].weight;
    bound = 2.0 * bound / cell_.vol();
    // Before the first test the measure does not matter.
    const bool all_pass = s < recip_first_test || bound * (1.0 + 1e-12) <= tol_;
    if (!all_pass) {
      phase_tables(s);
      parallel_for(nn, threads_, [&](int i, int) {
        const double* ci = cos_.data() + h * std::size_t(i - 1);
        const double* si = sin_.data() + h * std::size_t(i - 1);
        for (int k = 1; k <= std::min(i - 1, kc); ++k) {
          if (!pairs_[at(i, k)].active) continue;
          const double* ck = cos_.data() + h * std::size_t(k - 1);
          const double* sk = sin_.data() + h * std::size_t(k - 1);
          double m = 0.0;
          for (std::size_t p = 0; p < h; ++p) m += shell[p].weight * std::fabs(sk[p] * ci[p] - ck[p] * si[p]);
          measure[at(i, k)] = 2.0 * m / cell_.vol();
        }
      });
    }
    for (int k = 1; k <= kc; ++k)
      for (int i = k + 1; i <= nn; ++i) {
        PairState& p = pairs_[at(i, k)];
        if (p.active) settle(s, p, all_pass ? 0.0 : measure[at(i, k)], LatticeSum::phi1_reciprocal);
      }
  }
}

// Reciprocal sums of phi1 for the pairs k < i, k <= kc up to their last
// shells. Per component c, with P(i, k) = sum_p cos(G_p.x_i) w_p G_pc
// sin(G_p.x_k) over the first half of the shell, the full shell adds
// -2 (P(i, k) - P(k, i)).
void LatticePairSums::gradient_reciprocal(int kc) {
  const int nn = nn_;
  int last = 0;
  for (const PairState& p : pairs_)
    if (p.ewald) last = std::max(last, p.last.reciprocal);
  product_.resize(std::size_t(nn) * std::size_t(nn));
  for (int s = 1; s <= last; ++s) {
    const auto shell = phase_tables(s);
    const std::size_t h = shell.size() / 2;
    table_.resize(h * std::size_t(nn));
    for (std::size_t c = 0; c < 3; ++c) {
      // Column k of the operand: w G_c sin(G.x_k); of P the rows the pairs
      // read: all in the columns k <= kc, the first kc in the others.
      parallel_for(column_blocks(nn), threads_, [&](int b, int) {
        const int k0 = (b - 1) * block_columns, width = std::min(block_columns, nn - k0);
        for (std::size_t q = h * std::size_t(k0); q < h * std::size_t(k0 + width); ++q)
          table_[q] = shell[q % h].weight * shell[q % h].g[c] * sin_[q];
        lapack::dgemm('T', 'N', k0 < kc ? nn : kc, width, int(h), 1.0, cos_.data(), int(h),
                      table_.data() + h * std::size_t(k0), int(h), 0.0,
                      product_.data() + std::size_t(nn) * std::size_t(k0), nn);
      });
      for (int k = 1; k <= kc; ++k)
        for (int i = k + 1; i <= nn; ++i) {
          PairState& p = pairs_[at(i, k)];
          if (p.ewald && p.last.reciprocal >= s) p.reciprocal[c] += -2.0 * (product_[at(i, k)] - product_[at(k, i)]);
        }
    }
  }
}

// Pairs in matrix order: rows i from first_row, columns k = 1 to
// min(i - first_row + 1, kmax).
void LatticePairSums::stop_at_first_failure(int first_row, int kmax, const std::array<LatticeSum, 3>& order) const {
  for (int i = first_row; i <= nn_; ++i)
    for (int k = 1; k <= std::min(i - first_row + 1, kmax); ++k) {
      const unsigned failed = pairs_[at(i, k)].failed;
      for (LatticeSum sum : order)
        if (failed & bit(sum)) stop_unconverged(sum);
    }
}

void LatticePairSums::gamma(int nn, const Coordinates& x, const TypeTable& izp, const TypeValues& uhubb,
                            PairMatrix& gammamat) {
  start(nn, x, uhubb);
  parallel_for(nn, threads_, scratch_, [&](int i, ImageScratch& w) {
    for (int k = 1; k <= i; ++k) {
      PairState& p = pairs_[at(i, k)];
      const ShortRangeTerms terms{uhubb(izp(i)), uhubb(izp(k)), zero_(izp(i), izp(k)).value2};
      const RealSpaceSums<double> sums = real_space_value(difference(x, i, k), cell_, true, terms, tol_, w);
      p.shortrange[0] = sums.shortrange;
      p.real[0] = sums.real;
      record_ends(p, sums, LatticeSum::shortrange, LatticeSum::phi_real);
    }
  });
  gamma_reciprocal();
  stop_at_first_failure(1, nn, {LatticeSum::shortrange, LatticeSum::phi_reciprocal, LatticeSum::phi_real});
  for (int i = 1; i <= nn; ++i)
    for (int k = 1; k <= i; ++k) {
      const PairState& p = pairs_[at(i, k)];
      gammamat(i, k) = p.shortrange[0] + phi_value(difference(x, i, k), cell_, p.real[0], p.reciprocal[0]);
    }
}

void LatticePairSums::gradient(int nn, const Coordinates& x, const TypeTable& izp, const TypeValues& uhubb, int kmax,
                               PairMatrix& derivx, PairMatrix& derivy, PairMatrix& derivz) {
  start(nn, x, uhubb);
  const int kc = std::min(kmax, nn);
  // phi1 is 0 between atoms that coincide; the other pairs sum.
  for (int k = 1; k <= kc; ++k)
    for (int i = k + 1; i <= nn; ++i) {
      const Vec3 r = difference(x, k, i);
      if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < ewald_const::zero_distance) continue;
      pairs_[at(i, k)].active = pairs_[at(i, k)].ewald = true;
      ++active_;
    }
  parallel_for(nn, threads_, scratch_, [&](int i, ImageScratch& w) {
    for (int k = 1; k <= std::min(i - 1, kc); ++k) {
      PairState& p = pairs_[at(i, k)];
      const ShortRangeTerms terms{uhubb(izp(k)), uhubb(izp(i)), zero_(izp(k), izp(i)).derivative2};
      const RealSpaceSums<Vec3> sums = real_space_gradient(difference(x, k, i), cell_, p.ewald, terms, tol_, w);
      p.shortrange = sums.shortrange;
      p.real = sums.real;
      record_ends(p, sums, LatticeSum::shortrange1, LatticeSum::phi1_real);
    }
  });
  gradient_shells(kc);
  stop_at_first_failure(2, kc, {LatticeSum::shortrange1, LatticeSum::phi1_reciprocal, LatticeSum::phi1_real});
  gradient_reciprocal(kc);
  for (int i = 2; i <= nn; ++i)
    for (int k = 1; k <= std::min(i - 1, kc); ++k) {
      const PairState& p = pairs_[at(i, k)];
      const Vec3 ew = p.ewald ? phi1_value(cell_, p.real, p.reciprocal) : Vec3{0.0, 0.0, 0.0};
      derivx(i, k) = p.shortrange[0] + ew[0];
      derivy(i, k) = p.shortrange[1] + ew[1];
      derivz(i, k) = p.shortrange[2] + ew[2];
    }
}

}  // namespace engine

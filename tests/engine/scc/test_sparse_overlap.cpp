// The overlap read by its non-zero elements: the populations of states on
// the atoms are the literal sums of the formula (zeros skipped, which adds
// nothing), agree with the dense product to the rounding of the sums, and
// the participation analysis that takes the empty levels from them is the
// same on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/scc/occupations.h"
#include "engine/scc/result_writers.h"
#include "engine/scc/sparse_overlap.h"

using namespace cmn;
using namespace engine;

namespace {

// Orbitals per atom in turn: s, sp and spd atoms.
constexpr int orbitals[] = {1, 4, 9};

// A chain of nn atoms whose orbitals overlap with those of the atoms up to
// two places away and with no other, and made-up coefficients of every
// level with both signs.
struct Chain {
  int nn = 0, ndim = 0;
  std::vector<int> ind{0};
  std::vector<int> atom;  // atom (1-based) of orbital mu (0-based)
  Mat<double> s, evec;

  explicit Chain(int atoms) : nn(atoms) {
    for (int a = 1; a <= nn; ++a) {
      ind.push_back(ind.back() + orbitals[(a - 1) % 3]);
      atom.insert(atom.end(), std::size_t(orbitals[(a - 1) % 3]), a);
    }
    ndim = ind.back();
    s = Mat<double>(ndim, ndim);
    evec = Mat<double>(ndim, ndim);
    for (int j = 1; j <= ndim; ++j)
      for (int i = 1; i <= ndim; ++i) {
        if (std::abs(atom[std::size_t(i) - 1] - atom[std::size_t(j) - 1]) <= 2)
          s(i, j) = i == j ? 1.0 : 0.08 * std::cos(0.3 * (i + j)) / (1 + std::abs(i - j));
        evec(i, j) = std::cos(0.37 * i * j + 0.1) / std::sqrt(double(ndim));
      }
  }
};

// The populations of level k on the atoms as the formula reads: (S^T c)_mu
// summed over every row nu in order, zeros included, then c_mu times it
// summed over the atom's orbitals.
std::vector<double> literal_populations(const Chain& c, int k) {
  std::vector<double> pat(std::size_t(c.nn), 0.0);
  for (int a = 1; a <= c.nn; ++a)
    for (int mu = c.ind[std::size_t(a) - 1] + 1; mu <= c.ind[std::size_t(a)]; ++mu) {
      double sc = 0.0;
      for (int nu = 1; nu <= c.ndim; ++nu) sc += c.s(nu, mu) * c.evec(nu, k);
      pat[std::size_t(a) - 1] += c.evec(mu, k) * sc;
    }
  return pat;
}

TEST(SparseOverlap, HoldsTheNonZeroElementsColumnByColumn) {
  Mat<double> s(6, 6);
  s(1, 1) = 1.0;
  s(4, 1) = -0.25;
  s(2, 2) = -0.0;  // a zero, whatever its sign
  s(6, 3) = 5e-320;
  s(1, 6) = 0.5;
  s(5, 6) = 2.0;
  const SparseOverlap sparse(s);
  EXPECT_EQ(sparse.order(), 6);
  EXPECT_DOUBLE_EQ(sparse.fill(), 5.0 / 36.0);
  ASSERT_TRUE(sparse.cheaper_than_dense());
  const std::vector<std::vector<int>> rows = {{0, 3}, {}, {5}, {}, {}, {0, 4}};
  const std::vector<std::vector<double>> values = {{1.0, -0.25}, {}, {5e-320}, {}, {}, {0.5, 2.0}};
  for (int mu = 1; mu <= 6; ++mu) {
    SCOPED_TRACE(mu);
    EXPECT_EQ(std::vector<int>(sparse.rows(mu).begin(), sparse.rows(mu).end()), rows[std::size_t(mu) - 1]);
    EXPECT_EQ(std::vector<double>(sparse.values(mu).begin(), sparse.values(mu).end()), values[std::size_t(mu) - 1]);
  }
}

// An overlap without zeros (a small molecule, every atom within reach of
// every other) is read faster as a whole; one of a long chain is not.
TEST(SparseOverlap, DenseOverlapIsNotReadByItsElements) {
  Mat<double> dense(40, 40);
  for (int j = 1; j <= 40; ++j)
    for (int i = 1; i <= 40; ++i) dense(i, j) = i == j ? 1.0 : 0.01;
  const SparseOverlap full(dense);
  EXPECT_EQ(full.fill(), 1.0);
  EXPECT_FALSE(full.cheaper_than_dense());
  std::vector<double> scratch, pat(40);
  EXPECT_THROW(state_populations(full, dense, 1, 1, 40, std::vector<int>{0, 1}, scratch, pat), std::invalid_argument);

  const Chain chain(60);
  EXPECT_TRUE(SparseOverlap(chain.s).cheaper_than_dense()) << SparseOverlap(chain.s).fill();
}

// Ranges of levels within one pass, across passes and up to the last
// level: every population is the literal sum to the bit, and within the
// rounding of the sums the one of the dense product that pstate forms.
TEST(ParticipationAnalysis, SparsePopulationsAreTheLiteralSums) {
  const Chain c(30);
  const SparseOverlap sparse(c.s);
  ASSERT_TRUE(sparse.cheaper_than_dense());
  std::vector<double> scratch;
  const std::vector<std::pair<int, int>> ranges = {{1, 1}, {5, 5}, {1, 16}, {7, 40}, {17, 33}, {100, c.ndim}};
  for (const auto& [first, last] : ranges) {
    SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
    std::vector<double> pat(std::size_t(last - first + 1) * std::size_t(c.nn), -7.0);
    state_populations(sparse, c.evec, first, last, c.nn, c.ind, scratch, pat);
    for (int k = first; k <= last; ++k) {
      const std::vector<double> literal = literal_populations(c, k);
      AtomValues dense;
      double qstate = 0.0;
      pstate(c.ndim, {c.evec.col(k), std::size_t(c.ndim)}, {c.evec.col(k), std::size_t(c.ndim)}, c.s, c.nn, c.ind,
             dense, qstate);
      for (int a = 1; a <= c.nn; ++a) {
        const double q = pat[std::size_t(k - first) * std::size_t(c.nn) + std::size_t(a) - 1];
        ASSERT_EQ(q, literal[std::size_t(a) - 1]) << "level " << k << ", atom " << a;
        ASSERT_NEAR(q, dense(a), 1e-14) << "level " << k << ", atom " << a;
      }
    }
  }
}

// Sets TESK_THREADS for the life of the object.
class ThreadCount {
 public:
  explicit ThreadCount(int n) { ::setenv("TESK_THREADS", std::to_string(n).c_str(), 1); }
  ~ThreadCount() { ::unsetenv("TESK_THREADS"); }
};

// The analysis of a spectrum large enough for all cores, split where the
// occupied levels end (within a block of levels): the levels before the
// split are those of the dense products to the bit, the others agree with
// them to the rounding, and the whole is the same on any number of
// threads.
TEST(ParticipationAnalysis, SplitAnalysisOnAnyNumberOfThreads) {
  const Chain c(120);
  ASSERT_GE(c.ndim, 512);  // analysed on all cores
  const SparseOverlap sparse(c.s);
  const int ndense = 333;
  Mat<double> sc(c.ndim, c.ndim);
  overlap_product_matrix(c.s, c.evec, c.ndim, ndense, sc);
  const StateAnalysis dense = analyse_states(c.ndim, c.evec, sc, c.nn, c.ind);
  std::vector<StateAnalysis> split;
  for (int threads : {1, 3, 8}) {
    const ThreadCount count(threads);
    split.push_back(analyse_states(c.ndim, c.evec, sc, ndense, &sparse, c.nn, c.ind));
  }
  for (int k = 1; k <= c.ndim; ++k) {
    const std::size_t i = std::size_t(k) - 1;
    SCOPED_TRACE("level " + std::to_string(k));
    if (k <= ndense) {
      ASSERT_EQ(split[0].p[i], dense.p[i]);
      ASSERT_EQ(split[0].qstate[i], dense.qstate[i]);
    } else {
      ASSERT_NEAR(split[0].p[i], dense.p[i], 1e-12 * std::abs(dense.p[i]));
      ASSERT_NEAR(split[0].qstate[i], dense.qstate[i], 1e-13);
    }
    for (int a = 1; a <= c.nn; ++a) ASSERT_NEAR(split[0].populations(k)[a - 1], dense.populations(k)[a - 1], 1e-14);
  }
  for (std::size_t t = 1; t < split.size(); ++t) {
    EXPECT_EQ(split[t].p, split[0].p) << t;
    EXPECT_EQ(split[t].qstate, split[0].qstate) << t;
    EXPECT_EQ(split[t].pat, split[0].pat) << t;
  }
  EXPECT_THROW(analyse_states(c.ndim, c.evec, sc, ndense, nullptr, c.nn, c.ind), std::invalid_argument);
}

}  // namespace

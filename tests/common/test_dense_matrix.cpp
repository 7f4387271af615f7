#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "support/test_support.h"

using namespace cmn;

namespace {

using complex = std::complex<double>;
using Matrix = std::vector<double>;

std::size_t at(int i, int j, int ld) { return std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld); }

// Standard output of `action`, which must end in the program's stop for an
// error.
std::string stop_message(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    action();
  } catch (const ProgramStop& stop) {
    stopped = stop.status == 1;
  }
  TextFile::standard_output().flush();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(stopped) << "expected ProgramStop with status 1";
  return out;
}

// Standard output written by `action`.
std::string captured_output(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  TextFile::standard_output().flush();
  return testing::internal::GetCapturedStdout();
}

// c = a b for n x n matrices with leading dimension n.
Matrix product(const Matrix& a, const Matrix& b, int n, char transa = 'N') {
  Matrix c(std::size_t(n) * n);
  lapack::dgemm(transa, 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
  return c;
}

// ---------------------------------------------------------------------------
// Generalized eigenproblem

// A pair a x = lambda b x with known eigenvalues: b = L L^T with a random
// lower-triangular L, a = L Q diag(d) Q^T L^T with a random orthogonal Q,
// so the eigenvalues are exactly d (degenerate levels included).
struct Pencil {
  int n;
  Matrix a, b;
  std::vector<double> levels;  // d, ascending
};

Pencil make_pencil(std::vector<double> d, unsigned seed) {
  const int n = static_cast<int>(d.size());
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix l(std::size_t(n) * n, 0.0), q(std::size_t(n) * n);
  for (int j = 1; j <= n; ++j) {
    l[at(j, j, n)] = 1.0 + 0.5 * std::abs(u(rng));
    for (int i = j + 1; i <= n; ++i) l[at(i, j, n)] = 0.3 * u(rng);
  }
  // Q: eigenvectors of a random symmetric matrix.
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) q[at(i, j, n)] = q[at(j, i, n)] = u(rng);
  std::vector<double> scratch(n);
  EXPECT_EQ(lapack::dsyev('V', 'L', n, q.data(), n, scratch.data()), 0);
  Matrix qd = q;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) qd[at(i, j, n)] *= d[j - 1];
  Matrix inner(std::size_t(n) * n);  // Q D Q^T
  lapack::dgemm('N', 'T', n, n, n, 1.0, qd.data(), n, q.data(), n, 0.0, inner.data(), n);
  Matrix li = product(l, inner, n);
  Matrix a(std::size_t(n) * n);
  lapack::dgemm('N', 'T', n, n, n, 1.0, li.data(), n, l.data(), n, 0.0, a.data(), n);
  Matrix b(std::size_t(n) * n);
  lapack::dgemm('N', 'T', n, n, n, 1.0, l.data(), n, l.data(), n, 0.0, b.data(), n);
  std::sort(d.begin(), d.end());
  return {n, a, b, d};
}

// The n x n matrix m copied into a buffer with leading dimension ld; the
// strict upper triangle and the padding rows hold `junk`, which a solver
// that reads only the lower triangle never sees.
Matrix lower_with_junk(const Matrix& m, int n, int ld, double junk) {
  Matrix out(std::size_t(ld) * n, junk);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) out[at(i, j, ld)] = m[at(i, j, n)];
  return out;
}

// Reference solution: LAPACK's QR driver, ascending eigenvalues.
void reference_solution(const Pencil& p, std::vector<double>& w, Matrix& c) {
  c = p.a;
  Matrix b = p.b;
  w.assign(p.n, 0.0);
  std::vector<double> work(3 * p.n);
  ASSERT_EQ(lapack::dsygv(1, 'V', 'L', p.n, c.data(), p.n, b.data(), p.n, w.data(), work.data(), 3 * p.n), 0);
}

// Sum of c_k c_k^T over the columns k (of c, leading dimension ld) whose
// eigenvalue lies within 1e-7 of `level`: the b-orthogonal projector onto
// that level, independent of the basis chosen within it.
Matrix level_projector(const std::vector<double>& w, const double* c, int n, int ld, double level, int& count) {
  Matrix proj(std::size_t(n) * n, 0.0);
  count = 0;
  for (int k = 1; k <= n; ++k) {
    if (std::abs(w[k - 1] - level) > 1e-7) continue;
    ++count;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) proj[at(i, j, n)] += c[at(i, k, ld)] * c[at(j, k, ld)];
  }
  return proj;
}

const std::vector<double> kLevels = {0.7,  -2.0, 1.3, -2.0, 0.1,  0.7,  -0.5, 2.0, -2.0, 3.1, 0.7,  -1.25,
                                     -0.5, 2.0,  0.7, 4.4,  -3.3, 0.05, 1.9,  2.6, -0.9, 5.0, 0.35, -4.1};

struct EigenCase {
  int pad;   // extra rows of the leading dimensions
  int iord;  // -1 ascending, 1 descending
};

void PrintTo(const EigenCase& c, std::ostream* os) { *os << "pad " << c.pad << ", iord " << c.iord; }

class EwevgeTest : public testing::TestWithParam<EigenCase> {};

// ewevge against the known spectrum and against dsygv: eigenvalues,
// b-orthonormality, residuals and, for every level (degenerate ones
// included), the projector onto its eigenvectors. Only the lower triangles
// may be read, and nothing outside the leading n x n parts may change.
TEST_P(EwevgeTest, MatchesReferenceSolution) {
  const auto [pad, iord] = GetParam();
  const Pencil p = make_pencil(kLevels, 11);
  const int n = p.n, ld = n + pad;
  const double junk = 777.0;
  Matrix a = lower_with_junk(p.a, n, ld, junk);
  Matrix b = lower_with_junk(p.b, n, ld, junk);
  std::vector<double> w(n), extra(n, -9.0);
  int ier = -99;
  ewevge(ld, ld, n, a.data(), b.data(), w.data(), extra.data(), 1, iord, ier);
  ASSERT_EQ(ier, 0);

  std::vector<double> expected = p.levels;
  if (iord == 1) std::reverse(expected.begin(), expected.end());
  for (int k = 0; k < n; ++k) EXPECT_NEAR(w[k], expected[k], 1e-11 * (1.0 + std::abs(expected[k]))) << k;
  EXPECT_TRUE(std::all_of(extra.begin(), extra.end(), [](double e) { return e == -9.0; }));
  for (int j = 1; j <= n; ++j)
    for (int i = n + 1; i <= ld; ++i) EXPECT_EQ(a[at(i, j, ld)], junk) << "padding row " << i;

  // C^T S C = I and H C = S C diag(w), with the untouched H and S.
  Matrix c(std::size_t(n) * n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) c[at(i, j, n)] = a[at(i, j, ld)];
  const Matrix sc = product(p.b, c, n), hc = product(p.a, c, n);
  const Matrix ctsc = product(c, sc, n, 'T');
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(ctsc[at(i, j, n)], i == j ? 1.0 : 0.0, 1e-11) << i << "," << j;
      EXPECT_NEAR(hc[at(i, j, n)], sc[at(i, j, n)] * w[j - 1], 1e-10) << i << "," << j;
    }
  }

  std::vector<double> wref;
  Matrix cref;
  reference_solution(p, wref, cref);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(w[iord == 1 ? n - 1 - k : k], wref[k], 1e-11 * (1.0 + std::abs(wref[k])));
  std::vector<double> seen;
  for (double level : p.levels) {
    if (!seen.empty() && seen.back() == level) continue;
    seen.push_back(level);
    int count = 0, count_ref = 0;
    const Matrix proj = level_projector(w, a.data(), n, ld, level, count);
    const Matrix proj_ref = level_projector(wref, cref.data(), n, n, level, count_ref);
    const int multiplicity = static_cast<int>(std::count(p.levels.begin(), p.levels.end(), level));
    EXPECT_EQ(count, multiplicity) << "level " << level;
    EXPECT_EQ(count_ref, multiplicity) << "level " << level;
    for (std::size_t e = 0; e < proj.size(); ++e) EXPECT_NEAR(proj[e], proj_ref[e], 1e-9) << "level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(LeadingDimensionAndOrder, EwevgeTest,
                         testing::Values(EigenCase{0, -1}, EigenCase{3, -1}, EigenCase{0, 1}, EigenCase{2, 1}));

TEST(Ewevge, OrderOneIsAQuotient) {
  double a = 6.0, b = 2.0, w = 0.0, extra = 0.0;
  int ier = -1;
  ewevge(1, 1, 1, &a, &b, &w, &extra, 1, -1, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_NEAR(w, 3.0, 1e-15);
  EXPECT_NEAR(std::abs(a), 1.0 / std::sqrt(2.0), 1e-15);  // a b a = 1
}

// Without eigenvectors only w is sorted: the strict upper triangle of a,
// which the solver never touches with lower triangles, still holds its
// markers, so no column was moved by the descending sort.
TEST(Ewevge, EigenvaluesOnlyMovesNoColumn) {
  const Pencil p = make_pencil(kLevels, 5);
  const int n = p.n;
  Matrix a = lower_with_junk(p.a, n, n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i < j; ++i) a[at(i, j, n)] = 1000.0 * j + i;
  Matrix b = p.b;
  std::vector<double> w(n), extra(n);
  int ier = -1;
  ewevge(n, n, n, a.data(), b.data(), w.data(), extra.data(), 0, 1, ier);
  ASSERT_EQ(ier, 0);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(w[k], p.levels[n - 1 - k], 1e-11 * (1.0 + std::abs(w[k])));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i < j; ++i) EXPECT_EQ(a[at(i, j, n)], 1000.0 * j + i);
}

// An overlap whose leading minor of order 3 is not positive definite: the
// Cholesky step fails with info = n + 3, so ier = 2n + 3, and the unsorted
// contents of w are left alone.
TEST(Ewevge, OverlapNotPositiveDefinite) {
  const int n = 4;
  Matrix a = {1, 0.1, 0, 0, 0.1, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4};
  Matrix b = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  std::vector<double> w = {3, 1, 2, 0}, extra(n);
  int ier = 0;
  ewevge(n, n, n, a.data(), b.data(), w.data(), extra.data(), 1, -1, ier);
  EXPECT_EQ(ier, 2 * n + 3);
  EXPECT_EQ(w, (std::vector<double>{3, 1, 2, 0}));
}

// Problems that share their overlap, as the iterations of the charge loop
// do: solved with the factor the first solve left, they give what ewevge
// gives, to the bit (eigenvalues, eigenvectors, their order, the factor).
// Sizes beyond the divide-and-conquer driver's small-matrix path, in both
// orders and with a leading dimension larger than the order.
TEST(Ewevge, FactorOfAnEarlierSolveGivesTheSameBits) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const auto& [n, ld, iord] : {std::tuple{60, 60, -1}, std::tuple{300, 301, 1}}) {
    SCOPED_TRACE(testing::Message() << "order " << n << ", leading dimension " << ld);
    Matrix b(std::size_t(ld) * n, 0.0);
    for (int j = 1; j <= n; ++j)
      for (int i = j; i <= n; ++i) b[at(i, j, ld)] = b[at(j, i, ld)] = i == j ? 2.0 + u(random) : 0.02 * u(random);
    Matrix factor = b, a0(std::size_t(ld) * n);
    std::vector<double> w(n), extra(n);
    int ier = 0;
    ewevge(ld, ld, n, a0.data(), factor.data(), w.data(), extra.data(), 1, iord, ier);  // a = 0: forms the factor
    ASSERT_EQ(ier, 0);
    for (int problem = 1; problem <= 2; ++problem) {
      Matrix a(std::size_t(ld) * n, 0.0);
      for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) a[at(i, j, ld)] = a[at(j, i, ld)] = u(random);
      Matrix a1 = a, a2 = a, b1 = b;
      std::vector<double> w1(n), w2(n);
      int ier1 = 0, ier2 = 0;
      ewevge(ld, ld, n, a1.data(), b1.data(), w1.data(), extra.data(), 1, iord, ier1);
      ewevge_factored(ld, ld, n, a2.data(), factor.data(), w2.data(), extra.data(), iord, ier2);
      ASSERT_EQ(ier1, 0);
      ASSERT_EQ(ier2, 0);
      EXPECT_EQ(w2, w1);
      EXPECT_EQ(a2, a1);
      EXPECT_EQ(factor, b1);
    }
  }
}

// ---------------------------------------------------------------------------
// sortvc

struct SortCase {
  const char* name;
  std::vector<double> w;
  int iord, flag, nrow;
  std::vector<double> sorted;
  std::vector<int> columns;  // original column now at each position
  std::vector<int> extras;   // original extra entry now at each position
};

// Column j of the lda x n test matrix holds 10 j + i in row i, so every
// element tells where it came from.
double marker(int i, int j) { return 10.0 * j + i; }

TEST(Sortvc, CasesMoveValuesColumnsAndExtras) {
  const std::vector<SortCase> cases = {
      // Swaps positions 1,2 then 2,4: columns (2, 4, 3, 1).
      {"ascending", {3, 1, 2, 1}, -1, 1, 3, {1, 1, 2, 3}, {2, 4, 3, 1}, {1, 2, 3, 4}},
      {"ascending with extra", {3, 1, 2, 1}, -1, 2, 3, {1, 1, 2, 3}, {2, 4, 3, 1}, {2, 4, 3, 1}},
      {"values only", {3, 1, 2, 1}, -1, 0, 3, {1, 1, 2, 3}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // Swaps 1,2 (strictly larger only) then 2,4.
      {"descending", {1, 3, 2, 3}, 1, 2, 3, {3, 3, 2, 1}, {2, 4, 3, 1}, {2, 4, 3, 1}},
      // One swap of 1 and 3: the equal values' columns end reversed.
      {"not stable", {2, 2, 1}, -1, 1, 3, {1, 2, 2}, {3, 2, 1}, {1, 2, 3}},
      {"iord 0", {3, 1, 2}, 0, 2, 3, {3, 1, 2}, {1, 2, 3}, {1, 2, 3}},
      {"iord 2", {3, 1, 2}, 2, 2, 3, {3, 1, 2}, {1, 2, 3}, {1, 2, 3}},
      {"one value", {5}, -1, 2, 3, {5}, {1}, {1}},
      {"only leading rows", {2, 1}, -1, 1, 2, {1, 2}, {2, 1}, {1, 2}},
  };
  const int lda = 4;
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.w.size());
    std::vector<double> w = c.w, a(std::size_t(lda) * n), extra(n);
    for (int j = 1; j <= n; ++j) {
      extra[j - 1] = 100.0 * j;
      for (int i = 1; i <= lda; ++i) a[at(i, j, lda)] = marker(i, j);
    }
    sortvc(lda, c.nrow, n, w.data(), a.data(), c.iord, c.flag, extra.data());
    EXPECT_EQ(w, c.sorted);
    for (int j = 1; j <= n; ++j) {
      EXPECT_EQ(extra[j - 1], 100.0 * c.extras[j - 1]) << "extra " << j;
      for (int i = 1; i <= lda; ++i) {
        const int from = i <= c.nrow ? c.columns[j - 1] : j;  // rows past nrow never move
        EXPECT_EQ(a[at(i, j, lda)], marker(i, from)) << "row " << i << " column " << j;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Inverses

// Only the leading 2 x 2 part of a 3 x 3 buffer is inverted; the third row
// and column are the copy of a.
TEST(Invr, LeadingBlockOfLargerBuffer) {
  const Matrix a = {4, 2, 9, 7, 6, 8, 5, 3, 1};  // leading block [[4 7] [2 6]], det 10
  Matrix ainv(9, -1.0);
  ASSERT_TRUE(invr(ainv.data(), a.data(), 2, 3).ok());
  const Matrix expected = {0.6, -0.2, 9, -0.7, 0.4, 8, 5, 3, 1};
  for (std::size_t e = 0; e < 9; ++e) EXPECT_NEAR(ainv[e], expected[e], 1e-15) << e;
}

TEST(Invr, RandomMatrixTimesInverseIsUnit) {
  const int n = 70;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(std::size_t(n) * n), ainv(a.size());
  for (double& x : a) x = u(rng);
  ASSERT_TRUE(invr(ainv.data(), a.data(), n, n).ok());
  const Matrix prod = product(a, ainv, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(prod[at(i, j, n)], i == j ? 1.0 : 0.0, 1e-11);
}

TEST(Inv, RandomComplexMatrixTimesInverseIsUnit) {
  const int n = 40;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<complex> a(std::size_t(n) * n), ainv(a.size()), prod(a.size());
  for (complex& x : a) x = {u(rng), u(rng)};
  const std::vector<complex> original = a;
  ASSERT_TRUE(inv(ainv.data(), a.data(), n).ok());
  EXPECT_EQ(a, original);
  lapack::zgemm('N', 'N', n, n, n, 1.0, a.data(), n, ainv.data(), n, 0.0, prod.data(), n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(prod[at(i, j, n)].real(), i == j ? 1.0 : 0.0, 1e-11);
      EXPECT_NEAR(prod[at(i, j, n)].imag(), 0.0, 1e-11);
    }
  }
}

// The in-place inverse with a kept workspace: a block with a larger leading
// dimension is inverted alone (the rest of its parent untouched), and the
// same workspace then serves other orders and leading dimensions.
TEST(Inv, BlockInPlaceWithKeptWorkspaceAgreesWithCopyingInverse) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  InverseWorkspace ws;
  for (const int n : {7, 3, 7, 1}) {
    const int ld = n + 2;
    std::vector<complex> parent(std::size_t(ld) * (n + 1)), a(std::size_t(n) * n), expected(a.size());
    for (complex& x : parent) x = {u(rng), u(rng)};
    const std::vector<complex> before = parent;
    ComplexView block = ComplexView(parent.data(), ld, n + 1, ld).block(2, 2, n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) a[at(i, j, n)] = block(i, j);
    ASSERT_TRUE(inv(expected.data(), a.data(), n).ok());
    ASSERT_TRUE(inv(block, ws).ok());
    for (int j = 1; j <= n + 1; ++j) {
      for (int i = 1; i <= ld; ++i) {
        const std::size_t e = at(i, j, ld);
        if (i >= 2 && i <= n + 1 && j >= 2) {
          EXPECT_NEAR(std::abs(parent[e] - expected[at(i - 1, j - 1, n)]), 0.0, 1e-12) << n << " " << i << " " << j;
        } else {
          EXPECT_EQ(parent[e], before[e]) << "outside the block: " << i << " " << j;
        }
      }
    }
  }
}

TEST(Inv, InPlaceSingularMatrixReportsLikeInv) {
  InverseWorkspace ws;
  std::vector<complex> zsingular = {{1, 1}, {2, 2}, {2, 0}, {4, 0}};  // column 2 = (1 - i) column 1
  const InversionStatus status = inv(ComplexView(zsingular.data(), 2, 2), ws);
  EXPECT_EQ(status.part, 1);
  EXPECT_EQ(status.info, 2);
}

// The solve with LU factors: a random block of a larger buffer and two
// right-hand sides; a singular matrix is reported as the inversion is.
TEST(Solve, RandomSystemAndSingularMatrix) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 6, ld = 8;
  std::vector<complex> a(std::size_t(ld) * n), b(std::size_t(n) * 2);
  for (complex& x : a) x = {u(rng), u(rng)};
  for (complex& x : b) x = {u(rng), u(rng)};
  const std::vector<complex> a0 = a, b0 = b;
  InverseWorkspace ws;
  ASSERT_TRUE(solve(ComplexView(a.data(), n, n, ld), ComplexView(b.data(), n, 2), ws).ok());
  std::vector<complex> back(b.size());
  lapack::zgemm('N', 'N', n, 2, n, 1.0, a0.data(), ld, b.data(), n, 0.0, back.data(), n);
  for (std::size_t e = 0; e < b.size(); ++e) EXPECT_LT(std::abs(back[e] - b0[e]), 1e-12) << e;

  std::vector<complex> zsingular = {{1, 1}, {2, 2}, {2, 0}, {4, 0}}, rhs = {1.0, 1.0};
  const InversionStatus status = solve(ComplexView(zsingular.data(), 2, 2), ComplexView(rhs.data(), 2, 1), ws);
  EXPECT_EQ(status.part, 1);
  EXPECT_EQ(status.info, 2);
}

// The Schur form of a random complex matrix: t upper triangular, z
// unitary, z t z^H the matrix again.
TEST(Schur, FormReproducesTheMatrix) {
  std::mt19937 rng(10);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 5;
  std::vector<complex> a(std::size_t(n) * n), z(a.size()), zt(a.size()), back(a.size()), zz(a.size());
  for (complex& x : a) x = {u(rng), u(rng)};
  std::vector<complex> t = a;
  SchurWorkspace ws;
  ASSERT_TRUE(schur(ComplexView(t.data(), n, n), ComplexView(z.data(), n, n), ws));
  for (int j = 1; j <= n; ++j)
    for (int i = j + 1; i <= n; ++i) EXPECT_EQ(t[at(i, j, n)], 0.0) << i << " " << j;
  lapack::zgemm('N', 'N', n, n, n, 1.0, z.data(), n, t.data(), n, 0.0, zt.data(), n);
  lapack::zgemm('N', 'C', n, n, n, 1.0, zt.data(), n, z.data(), n, 0.0, back.data(), n);
  lapack::zgemm('C', 'N', n, n, n, 1.0, z.data(), n, z.data(), n, 0.0, zz.data(), n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      EXPECT_LT(std::abs(back[at(i, j, n)] - a[at(i, j, n)]), 1e-13);
      EXPECT_LT(std::abs(zz[at(i, j, n)] - (i == j ? 1.0 : 0.0)), 1e-13);
    }
}

// Positive definiteness from the lower triangle alone (the upper one is
// never read): a Hermitian matrix with a dominant diagonal, and the same
// with one diagonal element negative, or a zero matrix.
TEST(PositiveDefinite, LowerTriangleDecides) {
  const double nan_upper = std::nan("");
  struct Case {
    const char* what;
    std::vector<complex> a;  // 2 x 2, column by column
    bool expected;
  };
  const Case cases[] = {
      {"dominant diagonal", {{2, 0}, {0.5, 0.5}, {nan_upper, 0}, {1, 0}}, true},
      {"negative element", {{2, 0}, {0.5, 0.5}, {nan_upper, 0}, {-1, 0}}, false},
      {"zero", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, false},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(positive_definite(ComplexView(c.a.data(), 2, 2)), c.expected);
  }
}

// The factorisation meets a zero pivot: the status names the failed step
// and the index of the first zero pivot, and the caller's stop writes them
// (the index in a 12-column integer field).
TEST(Inversion, SingularMatrixReportsThePivotIndex) {
  Matrix out(4);
  std::vector<complex> zout(4);
  const Matrix zero_row = {1, 0, 2, 0};                                     // [[1 2] [0 0]]: U(2,2) = 0
  const Matrix zero_column = {0, 0, 1, 2};                                  // [[0 1] [0 2]]: no pivot in column 1
  const std::vector<complex> zsingular = {{1, 1}, {2, 2}, {2, 0}, {4, 0}};  // column 2 = (1 - i) column 1
  const Matrix zero = {0, 0, 0, 0};
  struct Case {
    const char* what;
    InversionStatus status;
    int info;
  };
  const Case cases[] = {
      {"invr, zero row", invr(out.data(), zero_row.data(), 2, 2), 2},
      {"invr, zero column", invr(out.data(), zero_column.data(), 2, 2), 1},
      {"inv, dependent columns", inv(zout.data(), zsingular.data(), 2), 2},
      {"inv_realsymm, zero", inv_realsymm(out.data(), zero.data(), 2, 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.part, 1);
    EXPECT_EQ(c.status.info, c.info);
  }
  StringSink sink;
  EXPECT_THROW(stop_inversion_failed(sink, cases[0].status), ProgramStop);
  EXPECT_EQ(sink.str(), " ERROR in INVERSION part 1           2\n");
  EXPECT_EQ(stop_message([] {
              stop_inversion_failed(TextFile::standard_output(), {2, 3});
            }),
            " ERROR in INVERSION part 2           3\n");
}

// Symmetric indefinite matrix in a 4 x 4 buffer: the lower triangle of the
// leading 3 x 3 part becomes the inverse, the rest stays the copy of a.
TEST(InvRealsymm, LowerTriangleIsInverse) {
  const int n = 3, ld = 4;
  const Matrix full = {1, 2, 3, 2, -1, 0, 3, 0, 4};
  Matrix a(std::size_t(ld) * ld);
  for (std::size_t e = 0; e < a.size(); ++e) a[e] = 50.0 + double(e);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[at(i, j, ld)] = full[at(i, j, n)];
  Matrix ainv(a.size());
  ASSERT_TRUE(inv_realsymm(ainv.data(), a.data(), n, ld).ok());
  Matrix x(std::size_t(n) * n);  // the symmetric inverse from the lower triangle
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) x[at(i, j, n)] = x[at(j, i, n)] = ainv[at(i, j, ld)];
  const Matrix prod = product(full, x, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(prod[at(i, j, n)], i == j ? 1.0 : 0.0, 1e-14);
  for (int j = 1; j <= ld; ++j)
    for (int i = 1; i <= ld; ++i) {
      if (i < j || i > n || j > n) {
        EXPECT_EQ(ainv[at(i, j, ld)], a[at(i, j, ld)]) << i << "," << j;
      }
    }
}

// Gauss-Jordan without pivoting turns the starting matrix B into a^-1 B.
TEST(Inverse, GaussJordanGivesInverseTimesStart) {
  Matrix a = {2, 1, 1, 3};  // [[2 1] [1 3]], det 5
  Matrix unit = {1, 0, 0, 1};
  ASSERT_TRUE(inverse(a.data(), unit.data(), 2));
  const Matrix expected = {0.6, -0.2, -0.2, 0.4};
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(unit[e], expected[e], 1e-15);

  const int n = 4;
  const std::vector<complex> a0 = {{5, 1}, {1, 0}, {0, 2},  {1, 1}, {1, -1}, {6, 0},  {2, 0}, {0, 1},
                                   {0, 1}, {1, 1}, {4, -2}, {1, 0}, {2, 0},  {0, -1}, {1, 1}, {7, 3}};
  std::vector<complex> start(n * n);
  for (int k = 0; k < n * n; ++k) start[k] = {double(k % 5) - 2.0, double(k % 3)};
  std::vector<complex> work = a0, x = start, ax(n * n);
  ASSERT_TRUE(inverse(work.data(), x.data(), n));
  lapack::zgemm('N', 'N', n, n, n, 1.0, a0.data(), n, x.data(), n, 0.0, ax.data(), n);
  for (int k = 0; k < n * n; ++k) {
    EXPECT_NEAR(ax[k].real(), start[k].real(), 1e-13) << k;
    EXPECT_NEAR(ax[k].imag(), start[k].imag(), 1e-13) << k;
  }

  double one = 4.0, one_inv = 123.0;
  ASSERT_TRUE(inverse(&one, &one_inv, 1));
  EXPECT_EQ(one_inv, 0.25);
}

TEST(Inverse, SmallDiagonalIsRefusedUntouched) {
  Matrix swap = {0, 1, 1, 0};  // invertible, but needs a pivot
  Matrix b = {1, 2, 3, 4};
  EXPECT_FALSE(inverse(swap.data(), b.data(), 2));
  EXPECT_EQ(swap, (Matrix{0, 1, 1, 0}));
  EXPECT_EQ(b, (Matrix{1, 2, 3, 4}));
  Matrix tiny = {9e-9};
  EXPECT_FALSE(inverse(tiny.data(), b.data(), 1));
  EXPECT_EQ(b[0], 1.0);
}

// ---------------------------------------------------------------------------
// eigensort

TEST(Eigensort, PartitionsByModulusCarryingColumns) {
  const int n = 6;
  const std::vector<complex> w0 = {{1, 0}, {0, 5}, {-3, 0}, {0.5, 0}, {0, -4}, {2, 0}};
  struct Case {
    int low, high, pivot;
  };
  for (const Case& cs : {Case{1, 6, 3}, Case{2, 5, 2}, Case{1, 6, 1}, Case{3, 6, 5}}) {
    SCOPED_TRACE(testing::Message() << "low " << cs.low << " high " << cs.high << " pivot " << cs.pivot);
    std::vector<complex> w = w0, c(n * n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) c[at(i, j, n)] = w0[j - 1] * double(i);  // column tied to its value
    const double pivot_modulus = std::abs(w0[cs.pivot - 1]);
    int pivot = cs.pivot;
    eigensort(w.data(), c.data(), n, cs.low, cs.high, pivot);
    ASSERT_GE(pivot, cs.low);
    ASSERT_LE(pivot, cs.high);
    EXPECT_EQ(std::abs(w[pivot - 1]), pivot_modulus);
    for (int k = 1; k <= n; ++k) {
      if (k < cs.low || k > cs.high) {
        EXPECT_EQ(w[k - 1], w0[k - 1]) << k;
      } else if (k < pivot) {
        EXPECT_GT(std::abs(w[k - 1]), pivot_modulus) << k;
      } else if (k > pivot) {
        EXPECT_LT(std::abs(w[k - 1]), pivot_modulus) << k;
      }
      for (int i = 1; i <= n; ++i) EXPECT_EQ(c[at(i, k, n)], w[k - 1] * double(i)) << i << "," << k;
    }
    std::vector<double> before, after;
    for (int k = 0; k < n; ++k) before.push_back(std::abs(w0[k])), after.push_back(std::abs(w[k]));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
  }
}

TEST(Eigensort, EmptyRangeAndOutOfBound) {
  const int n = 3;
  std::vector<complex> w = {{3, 0}, {1, 0}, {2, 0}}, c(n * n, 1.0);
  const std::vector<complex> w0 = w;
  int pivot = 2;
  EXPECT_EQ(captured_output([&] { eigensort(w.data(), c.data(), n, 2, 2, pivot); }), "");
  EXPECT_EQ(pivot, 2);
  EXPECT_EQ(captured_output([&] { eigensort(w.data(), c.data(), n, 2, 4, pivot); }), " Error: out of bound\n");
  EXPECT_EQ(captured_output([&] { eigensort(w.data(), c.data(), n, 0, 3, pivot); }), " Error: out of bound\n");
  EXPECT_EQ(w, w0);
}

// ---------------------------------------------------------------------------
// Debug printers

TEST(DebugPrinters, ComplexMatrixOnStandardOutput) {
  const std::vector<complex> a = {{1, 2}, {0.5, 0}, {3, -4}, {-0.25, 1e-3}};
  int m = 5;
  const std::string out = captured_output([&] { printmat(a.data(), 2, m); });
  EXPECT_EQ(m, 2);
  EXPECT_EQ(out,
            "  1.00E+00 2.00E+00  3.00E+00-4.00E+00\n"
            "  5.00E-01 0.00E+00 -2.50E-01 1.00E-03\n"
            " \n");

  // At most 99 columns: 99 lines of 99 pairs of 10 + 9 characters.
  const int n = 100;
  const std::vector<complex> big(std::size_t(n) * n, complex(1, 1));
  m = n;
  const std::string text = captured_output([&] { printmat(big.data(), n, m); });
  EXPECT_EQ(m, 99);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);
  EXPECT_EQ(text.find('\n'), 99u * 19u);
}

TEST(DebugPrinters, MatricesOnAFile) {
  const Matrix a = {1, 1234.5, 7, -2, 1e-20, 8, 9, 9, 9};
  StringSink real_out;
  int m = 2;
  printmat_fr(real_out, a.data(), 3, m);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(real_out.str(), "  1.00E+00 -2.00E+00\n  1.23E+03  1.00E-20\n \n");

  const std::vector<complex> z = {{-1.5, 0.125}};
  StringSink complex_out;
  m = 3;
  printmat_fc(complex_out, z.data(), 1, m);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(complex_out.str(), " -1.50E+00 1.25E-01\n \n");

  // At most 150 columns: 150 lines of 150 fields of 10 characters.
  const int n = 160;
  const Matrix big(std::size_t(n) * n, 1.0);
  StringSink big_out;
  m = n;
  printmat_fr(big_out, big.data(), n, m);
  EXPECT_EQ(m, 150);
  const std::string& text = big_out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 151);
  EXPECT_EQ(text.find('\n'), 1500u);
}

TEST(DebugPrinters, VectorModuli) {
  const std::vector<complex> v = {{3, 4}, {0, 0}, {0, -1e-3}};
  EXPECT_EQ(captured_output([&] { printvect(v.data(), 3, 1, 3); }),
            "  1  5.000000000E+00\n  2  0.000000000E+00\n  3  1.000000000E-03\n \n");
  EXPECT_EQ(captured_output([&] { printvect(v.data(), 3, 2, 2); }), "  2  0.000000000E+00\n \n");
  EXPECT_EQ(captured_output([&] { printvect(v.data(), 3, 0, 4); }), "");
  EXPECT_EQ(captured_output([&] { printvect(v.data(), 3, 2, 4); }), "");
  EXPECT_EQ(captured_output([&] { printvect(v.data(), 3, 0, 2); }), "");
}

// Records (i, j, value) for the lower triangle, rows ascending, skipping
// elements whose parts are both at most 1e-15 in magnitude.
TEST(DebugPrinters, LowerTriangleRecords) {
  const int n = 3;
  std::vector<complex> a(n * n, complex(99, 99));  // upper triangle: never written
  a[at(1, 1, n)] = 1.0;
  a[at(2, 1, n)] = 0.0;
  a[at(2, 2, n)] = {0, 2e-15};
  a[at(3, 1, n)] = {1e-16, -1e-16};
  a[at(3, 2, n)] = {-7, 0.5};
  a[at(3, 3, n)] = 1e-15;
  testing_support::TempDir dir;
  const std::string name = (dir / "records.dat").string();
  RecordFile& file = RecordFile::open(name);
  int m = 10;
  outmat_c(file, a.data(), n, m);
  EXPECT_EQ(m, n);
  file.rewind();
  struct Expected {
    int i, j;
    complex v;
  };
  for (const Expected& e : {Expected{1, 1, 1.0}, Expected{2, 2, {0, 2e-15}}, Expected{3, 2, {-7, 0.5}}}) {
    Record rec;
    ASSERT_TRUE(file.read(rec));
    EXPECT_EQ(rec.size(), 24u);
    EXPECT_EQ(rec.i32(), e.i);
    EXPECT_EQ(rec.i32(), e.j);
    EXPECT_EQ(rec.c128(), e.v);
  }
  Record rest;
  EXPECT_FALSE(file.read(rest));
  file.close();
}

}  // namespace

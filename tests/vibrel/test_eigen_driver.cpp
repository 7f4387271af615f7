// The eigen driver: generalized symmetric eigenproblem A x = lambda B x,
// checked against LAPACK's dsygv, on worked cases with known answers, and
// its diagnostics when B is not positive definite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/lapack.h"
#include "common/text/text_error.h"
#include "support/test_support.h"
#include "vibrel/eigen_driver.h"
#include "vibrel/householder_ql.h"

using namespace cmn;
using namespace vibrel;

using namespace testing_support;

namespace {

// Sets (or, without a value, removes) an environment variable for the
// lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// One problem in tables with a leading dimension larger than the order, as
// vibrel passes its fixed-capacity tables.
struct Problem {
  int n, ld;
  std::vector<double> a, b, z, d, work;
  Problem(int order) : n(order), ld(order + 3), a(ld * ld), b(ld * ld), z(ld * ld), d(ld), work(2 * ld) {}
  double& A(int i, int j) { return a[(i - 1) + ld * (j - 1)]; }
  double& B(int i, int j) { return b[(i - 1) + ld * (j - 1)]; }
  double& Z(int i, int j) { return z[(i - 1) + ld * (j - 1)]; }
  void solve() {
    diagt(n, RealView(a.data(), ld, ld), RealView(b.data(), ld, ld), RealVector(d.data(), ld),
          RealView(z.data(), ld, ld), RealVector(work.data(), 2 * ld));
  }
};

// Random symmetric A in [-1, 1]; B = R R^T + n I, or a random diagonal of
// masses between 1 and 40 (vibrel's case).
Problem random_problem(int n, bool diagonal_b, unsigned seed) {
  Problem p(n);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p.A(i, j) = p.A(j, i) = u(gen);
  if (diagonal_b) {
    for (int i = 1; i <= n; ++i) p.B(i, i) = 1.0 + 19.5 * (u(gen) + 1.0);
    return p;
  }
  std::vector<double> r(n * n);
  for (double& x : r) x = u(gen);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) s += r[(i - 1) + n * k] * r[(j - 1) + n * k];
      p.B(i, j) = s;
    }
  return p;
}

TEST(EigenDriver, MatchesLapackOnRandomPairs) {
  struct Case {
    int n;
    bool diagonal_b;
  };
  for (const Case c :
       {Case{2, false}, Case{3, true}, Case{7, false}, Case{30, true}, Case{30, false}, Case{97, false}}) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + (c.diagonal_b ? ", diagonal B" : ", full B"));
    Problem p = random_problem(c.n, c.diagonal_b, 1000 + c.n);
    const Problem original = p;
    p.solve();

    // Reference: dsygv on the same pair (upper triangles), x^T B x = 1.
    std::vector<double> ra(c.n * c.n), rb(c.n * c.n), w(c.n), work(64 * c.n);
    Problem q = original;
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.n; ++i) {
        ra[(i - 1) + c.n * (j - 1)] = q.A(i, j);
        rb[(i - 1) + c.n * (j - 1)] = q.B(i, j);
      }
    ASSERT_EQ(lapack::dsygv(1, 'V', 'U', c.n, ra.data(), c.n, rb.data(), c.n, w.data(), work.data(), 64 * c.n), 0);

    for (int m = 1; m <= c.n; ++m) {
      EXPECT_NEAR(p.d[m - 1], w[m - 1], 1e-12 * c.n);
      if (m > 1) {
        EXPECT_LE(p.d[m - 2], p.d[m - 1]);
      }
      double dot = 0.0;
      for (int i = 1; i <= c.n; ++i) dot += p.Z(i, m) * ra[(i - 1) + c.n * (m - 1)];
      const double sign = dot < 0.0 ? -1.0 : 1.0;
      for (int i = 1; i <= c.n; ++i) EXPECT_NEAR(p.Z(i, m), sign * ra[(i - 1) + c.n * (m - 1)], 1e-9);
    }
    // The strict upper triangle of A and the upper triangle of B are left as
    // they were; the strict lower part of B and work(1..n) hold the Cholesky
    // factor: L L^T = B.
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= j; ++i) {
        if (i < j) {
          EXPECT_EQ(p.A(i, j), q.A(i, j));
        }
        EXPECT_EQ(p.B(i, j), q.B(i, j));
        double s = 0.0;
        for (int k = 1; k <= i; ++k) {
          const double lik = k == i ? p.work[i - 1] : p.B(i, k);
          const double ljk = k == j ? p.work[j - 1] : p.B(j, k);
          s += lik * ljk;
        }
        EXPECT_NEAR(s, q.B(i, j), 1e-12 * c.n * c.n);
      }
  }
}

// Repeated eigenvalues: any basis of the eigenspace will do, so check the
// defining equations A x = lambda B x and X^T B X = I.
TEST(EigenDriver, DegenerateEigenvaluesGiveBOrthonormalVectors) {
  const int n = 6;
  Problem p(n);
  const double lambda[n] = {2.0, -1.0, 2.0, 0.5, -1.0, 2.0};
  for (int i = 1; i <= n; ++i) {
    p.B(i, i) = 1.0 + i;
    p.A(i, i) = lambda[i - 1] * p.B(i, i);
  }
  Problem q = p;
  p.solve();
  const double sorted[n] = {-1.0, -1.0, 0.5, 2.0, 2.0, 2.0};
  for (int m = 1; m <= n; ++m) {
    EXPECT_NEAR(p.d[m - 1], sorted[m - 1], 1e-14);
    for (int k = 1; k <= n; ++k) {
      double btb = 0.0;
      for (int i = 1; i <= n; ++i) btb += p.Z(i, m) * q.B(i, i) * p.Z(i, k);
      EXPECT_NEAR(btb, m == k ? 1.0 : 0.0, 1e-14);
    }
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(q.A(i, i) * p.Z(i, m), p.d[m - 1] * q.B(i, i) * p.Z(i, m), 1e-14);
  }
}

TEST(EigenDriver, OrderOne) {
  Problem p(1);
  p.A(1, 1) = 3.0;
  p.B(1, 1) = 4.0;
  p.solve();
  EXPECT_NEAR(p.d[0], 0.75, 1e-15);
  EXPECT_NEAR(p.Z(1, 1), 0.5, 1e-15);
}

// With B = I the reduction is exact and the driver gives what the
// Householder and QL steps give on A alone, with unit-length vectors.
TEST(EigenDriver, IdentityMetricEqualsStandardProblem) {
  const int n = 9;
  Problem p = random_problem(n, true, 77);
  for (int i = 1; i <= n; ++i) p.B(i, i) = 1.0;
  Problem ref = p;
  p.solve();

  std::vector<double> e(ref.ld);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) ref.A(i, j) = ref.A(j, i);
  tred2(n, RealView(ref.a.data(), ref.ld, ref.ld), RealVector(ref.d.data(), ref.ld), RealVector(e.data(), ref.ld),
        RealView(ref.z.data(), ref.ld, ref.ld));
  ASSERT_EQ(
      tql2(n, RealVector(ref.d.data(), ref.ld), RealVector(e.data(), ref.ld), RealView(ref.z.data(), ref.ld, ref.ld)),
      0);
  for (int m = 1; m <= n; ++m) {
    EXPECT_EQ(p.d[m - 1], ref.d[m - 1]);
    double len2 = 0.0;
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(p.Z(i, m), ref.Z(i, m), 1e-15);
      len2 += p.Z(i, m) * p.Z(i, m);
    }
    EXPECT_NEAR(len2, 1.0, 1e-15);
  }
}

TEST(EigenDriver, DiagonalPairGivesSortedRatiosAndScaledUnitVectors) {
  const int n = 5;
  Problem p(n);
  const double a[n] = {6.0, -2.0, 1.0, 9.0, 0.3};
  const double b[n] = {2.0, 4.0, 0.25, 1.5, 3.0};
  for (int i = 1; i <= n; ++i) {
    p.A(i, i) = a[i - 1];
    p.B(i, i) = b[i - 1];
  }
  p.solve();
  // Ratios 3, -0.5, 4, 6, 0.1 in ascending order: coordinates 2, 5, 1, 3, 4.
  const int coordinate[n] = {2, 5, 1, 3, 4};
  for (int m = 1; m <= n; ++m) {
    const int c = coordinate[m - 1];
    EXPECT_NEAR(p.d[m - 1], a[c - 1] / b[c - 1], 1e-15);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(std::fabs(p.Z(i, m)), i == c ? 1.0 / std::sqrt(b[c - 1]) : 0.0, 1e-15);
  }
}

// B with a zero or negative diagonal element: fort.7 (here named by FORT7)
// lists B's upper triangle and the non-positive eigenvalues of B with their
// vectors, then the program ends.
TEST(EigenDriver, NonPositiveDefiniteMetricWritesDiagnostics) {
  struct Case {
    std::vector<double> masses;
    std::string expected;
  };
  const std::string z6 = " 0.000000D+00";
  const Case cases[] = {
      {{2.0, 3.0, 1.0, 0.0, 5.0, 4.0},
       "0ERROR IN REDUC\n"
       "0NON-POSITIVE DEFINITE MATRIX FOUND\n"
       " IERR=   43 =7*N+1\n"
       "0    1      0.200000D+01" +
           z6 + z6 + z6 + z6 + z6 +
           "\n"
           "0    2      0.300000D+01" +
           z6 + z6 + z6 + z6 +
           "\n"
           "0    3      0.100000D+01" +
           z6 + z6 + z6 +
           "\n"
           "0    4     " +
           z6 + z6 + z6 +
           "\n"
           "0    5      0.500000D+01" +
           z6 +
           "\n"
           "0    6      0.400000D+01\n"
           "\n"
           "   1   0.000000E+00\n"
           "0    1     " +
           z6 + z6 + z6 + " 0.100000D+01" + z6 + z6 + "\n"},
      {{2.0, -1.5, -0.25},
       "0ERROR IN REDUC\n"
       "0NON-POSITIVE DEFINITE MATRIX FOUND\n"
       " IERR=   22 =7*N+1\n"
       "0    1      0.200000D+01" +
           z6 + z6 +
           "\n"
           "0    2     -0.150000D+01" +
           z6 +
           "\n"
           "0    3     -0.250000D+00\n"
           "\n"
           "   1  -0.150000E+01\n"
           "0    1     " +
           z6 + " 0.100000D+01" + z6 +
           "\n"
           "\n"
           "   2  -0.250000E+00\n"
           "0    2     " +
           z6 + z6 + " 0.100000D+01\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedEnv fort7("FORT7", (dir / "diagnostics.txt").string());
    const int n = static_cast<int>(c.masses.size());
    Problem p(n);
    for (int i = 1; i <= n; ++i) {
      p.B(i, i) = c.masses[i - 1];
      p.A(i, i) = 1.0;
    }
    EXPECT_THROW(p.solve(), ProgramStop);
    EXPECT_EQ(read_file(dir / "diagnostics.txt"), c.expected);
  }
}

// Indices of 1000 and more overflow the three-digit field of the
// eigenvalue lines (asterisks) but not the five-digit field of the vector
// lines. All 1000 masses are negative, so every eigenvalue of B is listed,
// the most negative first.
TEST(EigenDriver, DiagnosticsOfLargeOrder) {
  TempDir dir;
  ScopedEnv fort7("FORT7", (dir / "diagnostics.txt").string());
  const int n = 1000;
  Problem p(n);
  for (int i = 1; i <= n; ++i) {
    p.A(i, i) = 1.0;
    p.B(i, i) = -1.0 - 0.001 * (n - i);  // -1.999 at i = 1 up to -1.0 at i = n
  }
  EXPECT_THROW(p.solve(), ProgramStop);
  const std::string diag = read_file(dir / "diagnostics.txt");
  const std::string head = "0ERROR IN REDUC\n0NON-POSITIVE DEFINITE MATRIX FOUND\n IERR= 7001 =7*N+1\n";
  EXPECT_EQ(diag.substr(0, head.size()), head);
  EXPECT_NE(diag.find("\n 999  -0.100100E+01\n0  999     "), std::string::npos);
  // Eigenvalue 1000 is B(1000,1000), its vector the unit vector on the last
  // coordinate: 9 values on the first line, 99 lines of ten, and the one
  // alone on the last line.
  const std::size_t at = diag.find("\n ***  -0.100000E+01\n0 1000     ");
  ASSERT_NE(at, std::string::npos);
  std::string zeros(10 * 13, ' ');
  for (int k = 0; k < 10; ++k) zeros.replace(13 * k, 13, " 0.000000D+00");
  const std::string tail = "\n " + zeros + "\n  0.100000D+01\n";
  EXPECT_EQ(diag.substr(diag.size() - tail.size()), tail);
}

// The diagnostics go to fort.7 in the working directory when FORT7 is not
// set; a run without diagnostics does not touch the file.
TEST(EigenDriver, DiagnosticsFileOnlyOnFailure) {
  TempWorkingDir dir;
  {
    ScopedEnv fort7("FORT7", std::nullopt);
    write_file(dir / "fort.7", "left alone\n");
    Problem ok = random_problem(4, true, 5);
    ok.solve();
    EXPECT_EQ(read_file(dir / "fort.7"), "left alone\n");

    Problem bad(2);
    bad.B(1, 1) = 0.0;
    bad.B(2, 2) = 1.0;
    EXPECT_THROW(bad.solve(), ProgramStop);
  }
  EXPECT_EQ(read_file(dir / "fort.7").substr(0, 16), "0ERROR IN REDUC\n");
}

}  // namespace

namespace {

// An eigenvalue that the QL iterations do not find in 30 steps: no finite
// matrix has been found that gets there (searches over several hundred
// thousand tridiagonal matrices with entries from denormal to near overflow
// all converged), so the message is checked at the reporting step. It
// replaces what the diagnostics file held; an index of 1000 or more
// overflows its three-digit field.
TEST(EigenDriver, Tql2FailureMessage) {
  const std::string head =
      "0ERROR IN TQL2\n"
      "0MORE THAN 30 ITERATIONS ARE REQUIRED TO DETERMINE AN EIGENVALUE\n"
      " IERR IS SET TO THE INDEX OF THE FAULTY EIGENVALUE\n"
      " EIGENVALUE 1,2,...,IERR-1 ARE CORRECT  AND ORDERED BUT ARE NOT NECCESARILY THE LOWEST ONES IERR=";
  const struct {
    int ierr;
    const char* field;
  } cases[] = {{7, "  7"}, {123, "123"}, {1000, "***"}};
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnv fort7("FORT7", (dir / "diagnostics.txt").string());
    write_file(dir / "diagnostics.txt", "from an earlier run\nwith two lines and more text than the message has\n");
    report_tql2_failure(c.ierr);
    EXPECT_EQ(read_file(dir / "diagnostics.txt"), head + c.field + "\n") << c.ierr;
  }
}

}  // namespace

// The Stein equation y - k y l = c of the Newton refinement.
#include <gtest/gtest.h>

#include "transport/negf/stein_equation.h"
#include "transport/transport_testing.h"

using namespace transport;
using namespace transport_testing;

namespace {

// y - k y l - c for the original k and l.
Matrix stein_residual(const Matrix& k, const Matrix& l, const Matrix& y, const Matrix& c) {
  return combine(1.0, combine(1.0, y, -1.0, times(times(k, y), l)), -1.0, c);
}

}  // namespace

// Random coefficients of spectral radius below 1 (so that the equation has
// one solution): the solution satisfies the equation to rounding, also
// when k is singular (an orbital without a coupling inward) and when the
// equation is scalar.
TEST(SteinEquation, SolvesWithCoefficientsInsideTheUnitCircle) {
  struct Case {
    const char* what;
    int n;
    bool singular_k;
  };
  const Case cases[] = {{"order 6", 6, false}, {"singular k", 5, true}, {"scalar", 1, false}};
  KernelWorkspace ws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Elements of modulus below 0.85 / n keep the spectral radius below 0.85.
    Matrix k = random_matrix(c.n, c.n, 3, 0.6 / c.n), l = random_matrix(c.n, c.n, 4, 0.6 / c.n);
    if (c.singular_k)
      for (int j = 1; j <= c.n; ++j) k(2, j) = 0.0;
    const Matrix rhs = random_matrix(c.n, c.n, 5);
    Matrix tk = k, tl = l, y = rhs;
    ASSERT_TRUE(solve_stein(tk, tl, y, ws));
    EXPECT_LT(max_modulus(stein_residual(k, l, y, rhs)), 1e-14 * max_modulus(rhs));
  }
}

// k = l = I: every pivot 1 - s(j, j) t(i, i) vanishes, and no solution is
// reported.
TEST(SteinEquation, SingularEquationIsReported) {
  Matrix k = identity(3), l = identity(3), y = random_matrix(3, 3, 6);
  KernelWorkspace ws;
  EXPECT_FALSE(solve_stein(k, l, y, ws));
}

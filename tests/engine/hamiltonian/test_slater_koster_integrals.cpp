#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/hamiltonian/sk_synthetic_tables.h"
#include "engine/hamiltonian/slater_koster_integrals.h"
#include "engine/tables/global_tables.h"

using namespace cmn;
using namespace engine;

namespace {

constexpr double sentinel = -777.0;

SkParams filled(double v) {
  SkParams p;
  p.fill(v);
  return p;
}

// Parameter p of pair (i, j) at r by the Hamiltonian table routine.
double ham(int i, int j, double r, int p = 10) {
  SkParams parm = filled(sentinel);
  skhpar(i, j, r * r, parm);
  return parm(p);
}

class SkIntegrals : public ::testing::Test {
 protected:
  void SetUp() override { sk_synthetic::install_four_types(); }
  sk_synthetic::GlobalTablesGuard guard_;
};

// A table of a parabola q(r) = a + b r + c r^2 on every parameter of the
// s-only pair (1, 1).
struct Parabola {
  double a = 0.3, b = -0.05, c = 0.0031;
  double at(double r) const { return a + b * r + c * r * r; }
  double slope(double r) const { return b + 2.0 * c * r; }
  double curvature() const { return 2.0 * c; }
};

// u^3 (c3 + c4 u + c5 u^2) with value y, slope s and curvature k at u = D,
// solved here as a 3 x 3 linear system by Cramer's rule.
double quintic_tail(double D, double y, double s, double k, double u) {
  const double A[3][3] = {{D * D * D, D * D * D * D, D * D * D * D * D},
                          {3 * D * D, 4 * D * D * D, 5 * D * D * D * D},
                          {6 * D, 12 * D * D, 20 * D * D * D}};
  const double rhs[3] = {y, s, k};
  auto det = [](const double M[3][3]) {
    return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
           M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
  };
  double c[3];
  for (int col = 0; col < 3; ++col) {
    double M[3][3];
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) M[r][q] = (q == col) ? rhs[r] : A[r][q];
    c[col] = det(M) / det(A);
  }
  return u * u * u * (c[0] + c[1] * u + c[2] * u * u);
}

}  // namespace

// The worked grids: (dr, n) -> cut-off, and a distance in the last grid
// interval, in the tail and beyond the cut-off.
TEST_F(SkIntegrals, GridRegimesAndCutoffOfTheWorkedGrids) {
  struct Case {
    double dr;
    int n;
    double rcut;
    double in_last_interval, in_tail, beyond;
  };
  const Case cases[] = {{0.02, 500, 10.26, 9.97, 10.0, 10.3}, {0.1, 100, 10.1, 9.85, 10.0, 10.15}};
  const Parabola q;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    sk_synthetic::fill_pair(1, 1, c.dr, c.n, [&](bool, int, double r) { return q.at(r); });
    EXPECT_NEAR(sk_cutoff(1, 1), c.rcut, 1e-9);
    const double x2 = (c.n - 1) * c.dr;
    // Newton parabola and last-interval cubic reproduce a parabola exactly.
    for (double r : {0.0101, 1.234, 5.0, x2 - 2.5 * c.dr, c.in_last_interval, x2 - 1e-9})
      EXPECT_NEAR(ham(1, 1, r), q.at(r), 1e-12) << "r = " << r;
    // The tail continues with the parabola's value, slope and curvature at
    // the last grid point and vanishes to third order at the cut-off.
    for (double r : {x2 + 1e-9, c.in_tail, c.rcut - 0.01})
      EXPECT_NEAR(ham(1, 1, r), quintic_tail(x2 - c.rcut, q.at(x2), q.slope(x2), q.curvature(), r - c.rcut), 1e-11)
          << "r = " << r;
    EXPECT_NE(ham(1, 1, c.in_tail), 0.0);
    EXPECT_EQ(ham(1, 1, c.beyond), 0.0);
    EXPECT_EQ(ham(1, 1, sk_cutoff(1, 1)), 0.0);
    EXPECT_NE(ham(1, 1, sk_cutoff(1, 1) * (1.0 - 1e-6)), 0.0);
    EXPECT_EQ(ham(1, 1, 1e6), 0.0);
  }
}

TEST_F(SkIntegrals, GridPointsGiveTheTableValues) {
  for (int k : {2, 101, 377, 498}) {
    const double r = (k - 1) * 0.02;
    SkParams parm = filled(sentinel);
    skspar(3, 4, r * r, parm);
    for (int p = 1; p <= 10; ++p)
      EXPECT_NEAR(parm(p), tables::setup::sktab.ovltab(p, k, 3, 4), 1e-12) << "line " << k << " parameter " << p;
  }
}

// Value, slope and curvature are continuous where the Newton parabola
// hands over to the cubic (9.96 Bohr) and the cubic to the tail (9.98
// Bohr); at the cut-off the tail vanishes to third order. The one-sided
// differences are second-order accurate (the tail's third derivative is
// large, so first-order ones would not resolve the curvature).
TEST_F(SkIntegrals, InterpolationIsSmoothAcrossItsPieces) {
  auto v = [](double r) { return ham(4, 3, r, 2); };
  const double h = 1e-4;
  // s = -1: from below, s = +1: from above.
  auto slope = [&](double x, double s) { return s * (3 * v(x) - 4 * v(x + s * h) + v(x + 2 * s * h)) / (-2 * h); };
  auto curvature = [&](double x, double s) {
    return (2 * v(x) - 5 * v(x + s * h) + 4 * v(x + 2 * s * h) - v(x + 3 * s * h)) / (h * h);
  };
  for (double x : {9.96, 9.98}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(v(x - 1e-9), v(x + 1e-9), 1e-10);
    EXPECT_NEAR(slope(x, -1), slope(x, 1), 1e-6);
    EXPECT_NEAR(curvature(x, -1), curvature(x, 1), 1e-4);
  }
  const double rc = 10.26, d = 1e-3;
  EXPECT_NEAR(v(rc - 2 * d) / v(rc - d), 8.0, 0.1);
}

TEST_F(SkIntegrals, WritesOnlyTheParametersThatTheShellsNeed) {
  struct Case {
    int i, j, first;
  };
  // types: 1 s, 2 sp, 3 and 4 spd
  const Case cases[] = {{1, 1, 10}, {1, 2, 9}, {2, 1, 9}, {2, 2, 6}, {1, 3, 8},
                        {3, 1, 8},  {2, 3, 4}, {3, 2, 4}, {3, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pair " << c.i << "," << c.j);
    EXPECT_EQ(sk_first_parameter(tables::setup::lmax.lmax(c.i), tables::setup::lmax.lmax(c.j)), c.first);
    SkParams parm = filled(sentinel);
    skhpar(c.i, c.j, 4.0, parm);  // r = 2 Bohr, grid line 101
    for (int p = 1; p <= 13; ++p) {
      if (p >= c.first && p <= 10)
        EXPECT_NEAR(parm(p), sk_synthetic::integral(false, p, c.i, c.j, 2.0), 1e-12) << "parameter " << p;
      else
        EXPECT_EQ(parm(p), sentinel) << "parameter " << p;
    }
  }
}

TEST_F(SkIntegrals, CoincidingAtomsGiveOnsiteValuesOnly) {
  SkParams s = filled(sentinel);
  skspar(3, 4, 0.0, s);
  for (int p = 1; p <= 10; ++p) EXPECT_EQ(s(p), sentinel);
  for (int p = 11; p <= 13; ++p) EXPECT_EQ(s(p), 1.0);

  for (int j : {1, 3}) {
    SkParams h = filled(sentinel);
    skhpar(2, j, 0.0, h);
    EXPECT_EQ(h(11), tables::setup::sktab.onsite(1, 2));
    EXPECT_EQ(h(12), tables::setup::sktab.onsite(2, 2));
    EXPECT_EQ(h(13), tables::setup::sktab.onsite(3, 2));
    EXPECT_EQ(h(10), sentinel);
  }
  // The coincidence threshold is 1e-8 in single precision,
  // 9.99999993922529e-09, just below 1e-8.
  SkParams below = filled(sentinel), at = filled(sentinel);
  skhpar(1, 1, 9.9999999e-9, below);
  skhpar(1, 1, 9.999999995e-9, at);
  EXPECT_EQ(below(13), tables::setup::sktab.onsite(3, 1));
  EXPECT_EQ(below(10), sentinel);
  EXPECT_EQ(at(13), sentinel);
  EXPECT_NEAR(at(10), tables::setup::sktab.hamtab(10, 1, 1, 1), 1e-4);  // r = 1e-4 Bohr
}

TEST_F(SkIntegrals, SplinePiecesMeetTheirEndValues) {
  const double dr = 0.05, y0 = 0.7, y1 = 0.4, y2 = 0.3;
  const int n = 80, m = static_cast<int>((n - 1) + 0.30000001192092896 / dr);
  const double x0 = (n - 3) * dr, x1 = (n - 2) * dr, x2 = (n - 1) * dr;
  EXPECT_EQ(m, 85);
  EXPECT_NEAR(cubicspline(y0, y1, y2, x0, x1, 0.0, x2 - x1, dr), y1, 1e-14);
  EXPECT_NEAR(cubicspline(y0, y1, y2, x0, x1, x2 - x1, x2 - x1, dr), y2, 1e-13);
  EXPECT_NEAR(spline5th(y0, y1, y2, x0, x1, x2, x2 - (m - 1) * dr, dr, m), y2, 1e-13);
  EXPECT_EQ(spline5th(y0, y1, y2, x0, x1, x2, 0.0, dr, m), 0.0);
}

TEST_F(SkIntegrals, RefusesTablesTooShortToInterpolate) {
  tables::setup::sktab.tablen(2, 2) = 2;
  SkParams parm;
  EXPECT_THROW(skhpar(2, 2, 1.0, parm), std::invalid_argument);
  EXPECT_THROW(sk_cutoff(2, 2), std::invalid_argument);
}

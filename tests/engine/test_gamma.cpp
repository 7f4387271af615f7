// The gamma pair function, the gamma matrix, the charge shift and the
// charge-interaction gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/gamma.h"
#include "engine/global_tables.h"
#include "gradient_check.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

namespace {

constexpr double madelung_sc = -2.8372974794806;  // simple cubic lattice, point charge in background

// ---------------------------------------------------------------- pair function

TEST(GammaPair, WorkedValues) {
  struct Case {
    double r, ua, ub, gamma, g1;
  };
  const Case cases[] = {
      {2.0, 0.4, 0.4, 0.3323134498, -0.02664651217},  // equal Hubbard values
      {2.0, 0.4, 0.3, 0.2963906050, -0.01868181079},  // unequal: exponential terms
      {0.0, 0.4, 0.4, 0.4000000119, 0.0},             // on-site limits
      {0.0, 0.4, 0.3, 0.3414577361, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gam12(c.r, c.ua, c.ub), c.gamma, 1e-9 * std::fabs(c.gamma)) << c.r << " " << c.ua << " " << c.ub;
    EXPECT_NEAR(gam121(c.r, c.ua, c.ub), c.g1, 1e-9 * std::fabs(c.g1)) << c.r << " " << c.ua << " " << c.ub;
  }
}

TEST(GammaPair, LimitsAtShortAndLongDistance) {
  for (auto [ua, ub] : {std::pair{0.4, 0.4}, std::pair{0.4, 0.3}, std::pair{0.25, 0.55}}) {
    // The distance formula joins the on-site value at the 1e-4 Bohr switch.
    EXPECT_NEAR(gam12(1.0001e-4, ua, ub), gam12(0.9999e-4, ua, ub), 1e-7) << ua << " " << ub;
    // Far apart the charges see each other as points: 1/r and -1/r^3.
    const double r = 50.0;
    EXPECT_NEAR(gam12(r, ua, ub) * r, 1.0, 1e-10) << ua << " " << ub;
    EXPECT_NEAR(gam121(r, ua, ub) * r * r * r, -1.0, 1e-9) << ua << " " << ub;
    // The pair function does not depend on the order of the atoms.
    EXPECT_NEAR(gam12(1.7, ua, ub), gam12(1.7, ub, ua), 1e-14);
  }
  // Equal types: the on-site value is the Hubbard value, up to the
  // rounding of the single-precision constants.
  for (double u : {0.2, 0.4, 0.7}) EXPECT_NEAR(gam12(0.0, u, u), u, 3e-8 * u);
  EXPECT_EQ(gam121(5e-5, 0.4, 0.3), 0.0);
}

TEST(GammaPair, NegligibleHubbardValuesDoNotInteract) {
  // 3.2 (Ua + Ub) below 1e-4.
  for (double r : {0.0, 0.5, 3.0}) {
    EXPECT_EQ(gam12(r, 1e-5, 2e-5), 0.0);
    EXPECT_EQ(gam121(r, 1e-5, 2e-5), 0.0);
  }
}

TEST(GammaPair, DerivativeMatchesCentralDifferences) {
  for (auto [ua, ub] : {std::pair{0.4, 0.4}, std::pair{0.4, 0.3}, std::pair{0.15, 0.6}})
    for (double r : {0.3, 0.9, 2.0, 4.5, 9.0}) {
      const double h = 1e-5;
      const double numeric = (gam12(r + h, ua, ub) - gam12(r - h, ua, ub)) / (2 * h);
      EXPECT_NEAR(gam121(r, ua, ub) * r, numeric, 1e-9) << ua << " " << ub << " r " << r;
    }
}

TEST(GammaPair, BeyondTheCoulombRadiusOnlyTheCoulombPartRemains) {
  // The lattice sums leave out terms beyond these radii; that is exact only
  // if the pair function there gives 1/r and -1/r^3 to the last bit.
  const std::pair<double, double> pairs[] = {
      {0.4, 0.4},        {0.4, 0.3}, {0.2, 0.6}, {0.45, 0.45 + 2e-6},  // last: equal-value branch
      {0.4, 0.4 + 4e-6},                                               // nearly equal, exponential branch
  };
  for (auto [ua, ub] : pairs) {
    const CoulombTail tail = coulomb_tail(ua, ub);
    EXPECT_LT(tail.value_radius, 80.0) << ua << " " << ub;
    EXPECT_LT(tail.derivative_radius, 80.0) << ua << " " << ub;
    for (double f : {1.0, 1.0 + 1e-9, 1.001, 1.3, 2.0, 5.0}) {
      const double r = tail.value_radius * f, r1 = tail.derivative_radius * f;
      EXPECT_EQ(gam12(r, ua, ub), 1.0 / r) << ua << " " << ub << " r " << r;
      EXPECT_EQ(gam121(r1, ua, ub), -(1.0 / (r1 * r1 * r1))) << ua << " " << ub << " r " << r1;
    }
  }
  EXPECT_TRUE(std::isinf(coulomb_tail(1e-5, 1e-5).value_radius));
}

// ---------------------------------------------------------------- matrices

// Small structures with the global Hubbard values and neutral populations
// of two made-up types.
class GammaMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    uhubb.fill(0.0);
    qzero.fill(0.0);
    uhubb(1) = 0.42;
    uhubb(2) = 0.31;
    qzero(1) = 4.0;
    qzero(2) = 1.0;
    gammamat = std::make_unique<PairMatrix>();
    for (auto* d : {&dx, &dy, &dz}) *d = std::make_unique<PairMatrix>();
  }

  void add_atom(int type, double a, double b, double c, double dq) {
    ++nn;
    izp(nn) = type;
    x(1, nn) = a;
    x(2, nn) = b;
    x(3, nn) = c;
    qmat(nn) = qzero(type) + dq;
  }

  void molecule() {
    add_atom(1, 0.0, 0.0, 0.0, -0.30);
    add_atom(2, 2.1, 0.3, -0.2, 0.12);
    add_atom(1, -0.4, 2.5, 0.9, 0.25);
    add_atom(2, 1.2, -1.9, 1.4, 0.08);
    add_atom(2, -2.2, -0.6, -1.3, -0.15);
  }

  // 1/2 sum_ij gamma_ij dq_i dq_j with gamma read from the lower triangle.
  double charge_energy(const Coordinates& at) {
    gammamatrix(nn, at, izp, latvec, periodic, uhubb, *gammamat);
    double e = 0.0;
    for (int i = 1; i <= nn; ++i)
      for (int j = 1; j <= nn; ++j) {
        const double g = j <= i ? (*gammamat)(i, j) : (*gammamat)(j, i);
        e += 0.5 * g * (qmat(i) - qzero(izp(i))) * (qmat(j) - qzero(izp(j)));
      }
    return e;
  }

  void expect_gradient_matches_energy(int nmove, double h, double tol) {
    Coordinates g;
    g.fill(7.0);
    gammagrad(nn, nmove, x, izp, latvec, periodic, uhubb, qmat, qzero, *dx, *dy, *dz, dqout, g);
    gradient_check::expect_gradient_matches_energy(g, x, nn, nmove, h, tol,
                                                   [this](const Coordinates& at) { return charge_energy(at); });
  }

  int nn = 0;
  TypeTable izp;
  Coordinates x;
  AtomValues qmat, shift, dqout;
  TypeValues uhubb, qzero;
  Lattice latvec;
  bool periodic = false;
  std::unique_ptr<PairMatrix> gammamat, dx, dy, dz;
};

TEST_F(GammaMatrix, ClusterFillsTheLowerTriangleOnly) {
  molecule();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 1; i <= nn; ++i)
    for (int k = 1; k <= nn; ++k) (*gammamat)(i, k) = nan;
  gammamatrix(nn, x, izp, latvec, periodic, uhubb, *gammamat);
  for (int i = 1; i <= nn; ++i) {
    EXPECT_NEAR((*gammamat)(i, i), uhubb(izp(i)), 3e-8 * uhubb(izp(i)));
    for (int k = 1; k < i; ++k) {
      const double r = std::hypot(x(1, i) - x(1, k), x(2, i) - x(2, k), x(3, i) - x(3, k));
      EXPECT_NEAR((*gammamat)(i, k), gam12(r, uhubb(izp(i)), uhubb(izp(k))), 1e-15);
      EXPECT_TRUE(std::isnan((*gammamat)(k, i))) << "upper triangle written at " << k << "," << i;
    }
  }
}

TEST_F(GammaMatrix, ShiftReadsTheSymmetricMatrixFromItsLowerTriangle) {
  // niter = 2: the matrix is used as it stands. gamma(i, k) = 10 i + k.
  add_atom(1, 0, 0, 0, 1.0);
  add_atom(2, 1, 0, 0, -2.0);
  add_atom(1, 2, 0, 0, 0.5);
  for (int i = 1; i <= nn; ++i)
    for (int k = 1; k <= i; ++k) (*gammamat)(i, k) = 10.0 * i + k;
  hamilshift(nn, x, izp, latvec, periodic, uhubb, qmat, qzero, 2, *gammamat, dqout, shift);
  // [[11 21 31] [21 22 32] [31 32 33]] (1, -2, 0.5)
  EXPECT_DOUBLE_EQ(shift(1), -15.5);
  EXPECT_DOUBLE_EQ(shift(2), -7.0);
  EXPECT_DOUBLE_EQ(shift(3), -16.5);
  EXPECT_DOUBLE_EQ(dqout(2), -2.0);
  EXPECT_DOUBLE_EQ((*gammamat)(2, 1), 21.0);

  // niter = 1 builds the matrix of the geometry first.
  hamilshift(nn, x, izp, latvec, periodic, uhubb, qmat, qzero, 1, *gammamat, dqout, shift);
  EXPECT_EQ((*gammamat)(2, 1), gam12(1.0, uhubb(2), uhubb(1)));
  const double g21 = (*gammamat)(2, 1), g31 = (*gammamat)(3, 1), g32 = (*gammamat)(3, 2);
  EXPECT_NEAR(shift(2), g21 * 1.0 + (*gammamat)(2, 2) * -2.0 + g32 * 0.5, 1e-14);
  EXPECT_NEAR(shift(3), g31 * 1.0 + g32 * -2.0 + (*gammamat)(3, 3) * 0.5, 1e-14);
}

TEST_F(GammaMatrix, NeutralStructureHasNoShift) {
  molecule();
  for (int i = 1; i <= nn; ++i) qmat(i) = qzero(izp(i));
  shift.fill(1.0);
  hamilshift(nn, x, izp, latvec, periodic, uhubb, qmat, qzero, 1, *gammamat, dqout, shift);
  for (int i = 1; i <= nn; ++i) EXPECT_EQ(shift(i), 0.0);
}

TEST_F(GammaMatrix, ClusterGradientIsTheDerivativeOfTheChargeEnergy) {
  molecule();
  expect_gradient_matches_energy(nn, 1e-5, 1e-9);
  expect_gradient_matches_energy(3, 1e-5, 1e-9);
  expect_gradient_matches_energy(0, 1e-5, 1e-9);
}

TEST_F(GammaMatrix, PeriodicGradientIsTheDerivativeOfTheChargeEnergy) {
  periodic = true;
  latvec(1, 1) = 7.0;
  latvec(2, 1) = 1.5;
  latvec(2, 2) = 6.5;
  latvec(3, 2) = -1.0;
  latvec(3, 3) = 7.5;
  add_atom(1, 0.5, 0.2, 0.1, -0.3);
  add_atom(2, 2.6, 0.9, 1.2, 0.2);
  add_atom(2, 4.0, 4.1, 5.0, 0.1);
  // The lattice sums stop at 1e-8 per shell: central differences over
  // 1e-3 Bohr resolve the gradient to about 1e-6.
  expect_gradient_matches_energy(nn, 1e-3, 2e-6);
  expect_gradient_matches_energy(1, 1e-3, 2e-6);
}

TEST_F(GammaMatrix, LargeCellAddsTheMadelungPotential) {
  // Charges far from their images: the periodic gamma is the cluster gamma
  // plus the potential of the image lattice in its neutralising background,
  // -2.8373/L + 2 pi r^2 / (3 L^3) near the charge in a cubic cell.
  periodic = true;
  const double edge = 40.0;
  for (int d = 1; d <= 3; ++d) latvec(d, d) = edge;
  add_atom(1, 1.0, 1.0, 1.0, 0.0);
  add_atom(2, 2.2, 2.6, 1.0, 0.0);
  gammamatrix(nn, x, izp, latvec, periodic, uhubb, *gammamat);
  EXPECT_NEAR((*gammamat)(1, 1), gam12(0.0, uhubb(1), uhubb(1)) + madelung_sc / edge, 1e-7);
  EXPECT_NEAR((*gammamat)(2, 2), gam12(0.0, uhubb(2), uhubb(2)) + madelung_sc / edge, 1e-7);
  const double r = 2.0;
  const double background = 2.0 * std::numbers::pi * r * r / (3.0 * edge * edge * edge);
  EXPECT_NEAR((*gammamat)(2, 1), gam12(r, uhubb(2), uhubb(1)) + madelung_sc / edge + background, 1e-6);
}

TEST_F(GammaMatrix, PeriodicGammaDependsOnPositionsModuloTheLattice) {
  periodic = true;
  latvec(1, 1) = 6.0;
  latvec(1, 2) = 0.5;
  latvec(2, 2) = 6.5;
  latvec(3, 1) = 1.0;
  latvec(3, 3) = 5.5;
  add_atom(1, 0.3, 0.2, 0.1, 0.0);
  add_atom(2, 2.1, 1.4, 3.0, 0.0);
  gammamatrix(nn, x, izp, latvec, periodic, uhubb, *gammamat);
  const double g21 = (*gammamat)(2, 1);
  // Atom 2 moved by a1 - a3.
  for (int c = 1; c <= 3; ++c) x(c, 2) += latvec(1, c) - latvec(3, c);
  gammamatrix(nn, x, izp, latvec, periodic, uhubb, *gammamat);
  EXPECT_NEAR((*gammamat)(2, 1), g21, 1e-8);
  EXPECT_LT(g21, gam12(0.0, uhubb(2), uhubb(1)));  // a genuine pair value, not a limit
}

// ---------------------------------------------------------------- auxiliaries

TEST(GammaAuxiliary, PutindexSpreadsAtomsOverShells) {
  Coordinates x;
  TypeTable izp;
  izp(1) = 1;  // two shells
  izp(2) = 2;  // one shell
  for (int c = 1; c <= 3; ++c) {
    x(c, 1) = c;
    x(c, 2) = -c;
  }
  FArray<int, cap::max_types> nshell;
  nshell(1) = 2;
  nshell(2) = 1;
  ShellTypeTable reference, value;
  reference(1, 1) = 0.5;
  reference(2, 1) = 0.25;
  reference(1, 2) = 1.0;
  value(1, 1) = 7.0;
  value(2, 1) = 8.0;
  value(1, 2) = 9.0;
  const std::vector<double> shellvalue = {2.0, 3.0, 5.0};
  const std::vector<int> offset = {0, 2};
  ShellEntries out;
  putindex(2, shellvalue, reference, value, x, izp, offset, nshell, out);
  EXPECT_EQ(out.count, 3);
  EXPECT_EQ(out.value, (std::vector<double>{7.0, 8.0, 9.0}));
  EXPECT_EQ(out.relative, (std::vector<double>{1.5, 2.75, 4.0}));
  EXPECT_EQ(out.position(2, 2), 2.0);
  EXPECT_EQ(out.position(3, 3), -3.0);

  putindex(0, shellvalue, reference, value, x, izp, offset, nshell, out);
  EXPECT_EQ(out.count, 0);
}

TEST(GammaAuxiliary, AtomEnergiesFile) {
  // Two s atoms 2 Bohr apart in one doubly occupied state (0.8, 0.6) of
  // H = [[-0.5 -0.2] [-0.2 -0.3]]; a flat repulsion of 0.01 Hartree.
  const testing_support::TempWorkingDir dir;

  tables::setup::spltab = SplTab{};
  tables::setup::spltab.splnint(1, 1) = 1;
  tables::setup::spltab.splcut(1, 1) = 3.0;
  tables::setup::spltab.splknot(1, 1, 1, 1) = 1.0;
  tables::setup::spltab.splknot(2, 1, 1, 1) = 3.0;
  tables::setup::spltab.splcoef(1, 1, 1, 1) = 0.01;
  Coordinates x;
  TypeTable izp;
  izp(1) = izp(2) = 1;
  x(3, 2) = 2.0;
  Mat<double> h(2, 2), evec(2, 2);
  h(1, 1) = -0.5;
  h(1, 2) = h(2, 1) = -0.2;
  h(2, 2) = -0.3;
  evec(1, 1) = 0.8;
  evec(2, 1) = 0.6;
  const std::vector<int> ind = {0, 1, 2};
  const std::vector<double> occ = {2.0, 0.0};
  AtomValues shift;
  shift(1) = 0.05;
  shift(2) = -0.02;
  AtomValues dq;
  dq(1) = 0.1;
  dq(2) = -0.1;
  Lattice latvec;
  FArray<int, 3> nimage;
  atomenerg(2, 1, ind, izp, shift, dq, x, h, evec, occ, true, false, latvec, nimage);
  const std::string text = testing_support::read_file("ATM.DAT");

  // Electronic: 2 * 0.8 * (0.8 * -0.5 + 0.6 * -0.2) + 0.5 * 0.1 * 0.05 = -0.8295
  // and 2 * 0.6 * (0.8 * -0.2 + 0.6 * -0.3) + 0.5 * -0.1 * -0.02 = -0.407;
  // repulsive 0.005 each; times 27.2116 eV.
  EXPECT_EQ(text,
            "#ENERGY CONTRIBUTION OF THE ATOMS(total, electronic, repulsive)\n"
            "#ENERGY PER ATOM [eV]\n"
            "#ATOM No.\n"
            "#     2\n"
            "#     2\n"
            "     1   -22.435964   -22.572022     0.136058\n"
            "     2   -10.939063   -11.075121     0.136058\n");
}

}  // namespace

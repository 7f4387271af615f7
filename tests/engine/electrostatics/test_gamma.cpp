// The gamma matrix, the charge shift and the charge-interaction gradient,
// and the spreading of atom values over shells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/electrostatics/gamma.h"
#include "engine/gradient_check.h"
#include "engine/tables/global_tables.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

namespace {

// Used as madelung_sc / edge. For the 40 Bohr cell this adds about -0.0709 to each diagonal
// element.
constexpr double madelung_sc = -2.8372974794806;  // simple cubic lattice, point charge in background

// ---------------------------------------------------------------- matrices

// Small structures with the global Hubbard values and neutral populations
// of two made-up types.
class GammaMatrix : public ::testing::Test {
 protected:
  // Only types 1 and 2 get Hubbard values and neutral populations; all other types stay 0. The
  // four pair matrices are created again for each test.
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

  // Appends atom nn + 1 (indices start at 1). Its population is the neutral value plus dq, so dq
  // is the excess charge the energy sums use.
  void add_atom(int type, double a, double b, double c, double dq) {
    ++nn;
    izp(nn) = type;
    x(1, nn) = a;
    x(2, nn) = b;
    x(3, nn) = c;
    qmat(nn) = qzero(type) + dq;
  }

  // Five atoms of both types with excess charges -0.30 + 0.12 + 0.25 + 0.08 - 0.15 = 0, so the
  // cluster is neutral as a whole.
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
        // gammamatrix writes only the lower triangle, so an upper element (i, j) with j > i is
        // read from its mirror (j, i).
        const double g = j <= i ? (*gammamat)(i, j) : (*gammamat)(j, i);
        e += 0.5 * g * (qmat(i) - qzero(izp(i))) * (qmat(j) - qzero(izp(j)));
      }
    return e;
  }

  void expect_gradient_matches_energy(int nmove, double h, double tol) {
    Coordinates g;
    // A nonzero filler, so any entry that gammagrad leaves unwritten does not read as a zero
    // gradient.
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
  // The NaN prefill shows whether any upper element is written: a written element is no longer
  // NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 1; i <= nn; ++i)
    for (int k = 1; k <= nn; ++k) (*gammamat)(i, k) = nan;
  gammamatrix(nn, x, izp, latvec, periodic, uhubb, *gammamat);
  for (int i = 1; i <= nn; ++i) {
    // The diagonal is compared with a relative tolerance of 3e-8 rather than exactly, because the
    // on-site limit matches the Hubbard value only to single-precision rounding.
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
  // Worked by hand: shift(1) = 11·1 + 21·(-2) + 31·0.5 = -15.5. shift(2) = 21 - 44 + 16 = -7.
  // shift(3) = 31 - 64 + 16.5 = -16.5. dqout(2) = qmat(2) - qzero(2) = -2.
  hamilshift(nn, x, izp, latvec, periodic, uhubb, qmat, qzero, 2, *gammamat, dqout, shift);
  // [[11 21 31] [21 22 32] [31 32 33]] (1, -2, 0.5)
  EXPECT_DOUBLE_EQ(shift(1), -15.5);
  EXPECT_DOUBLE_EQ(shift(2), -7.0);
  EXPECT_DOUBLE_EQ(shift(3), -16.5);
  EXPECT_DOUBLE_EQ(dqout(2), -2.0);
  EXPECT_DOUBLE_EQ((*gammamat)(2, 1), 21.0);

  // niter = 1 builds the matrix of the geometry first.
  hamilshift(nn, x, izp, latvec, periodic, uhubb, qmat, qzero, 1, *gammamat, dqout, shift);
  // Atoms 1 and 2 are exactly 1 Bohr apart on the x axis, so the rebuilt element must equal
  // gam12(1.0, ...) bit for bit.
  EXPECT_EQ((*gammamat)(2, 1), gam12(1.0, uhubb(2), uhubb(1)));
  const double g21 = (*gammamat)(2, 1), g31 = (*gammamat)(3, 1), g32 = (*gammamat)(3, 2);
  EXPECT_NEAR(shift(2), g21 * 1.0 + (*gammamat)(2, 2) * -2.0 + g32 * 0.5, 1e-14);
  EXPECT_NEAR(shift(3), g31 * 1.0 + g32 * -2.0 + (*gammamat)(3, 3) * 0.5, 1e-14);
}

TEST_F(GammaMatrix, NeutralStructureHasNoShift) {
  molecule();
  // Every excess charge is set to 0, so every shift must be exactly 0, overwriting the filler 1.0.
  for (int i = 1; i <= nn; ++i) qmat(i) = qzero(izp(i));
  shift.fill(1.0);
  hamilshift(nn, x, izp, latvec, periodic, uhubb, qmat, qzero, 1, *gammamat, dqout, shift);
  for (int i = 1; i <= nn; ++i) EXPECT_EQ(shift(i), 0.0);
}

TEST_F(GammaMatrix, ClusterGradientIsTheDerivativeOfTheChargeEnergy) {
  molecule();
  // Checked with every atom moveable, with only the first three, and with none, to cover each way
  // nmove can limit the gradient.
  expect_gradient_matches_energy(nn, 1e-5, 1e-9);
  expect_gradient_matches_energy(3, 1e-5, 1e-9);
  expect_gradient_matches_energy(0, 1e-5, 1e-9);
}

TEST_F(GammaMatrix, PeriodicGradientIsTheDerivativeOfTheChargeEnergy) {
  periodic = true;
  // latvec(n, c) is component c of lattice vector n, giving a1 = (7, 0, 0), a2 = (1.5, 6.5, 0) and
  // a3 = (0, -1, 7.5).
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
  // The two atoms are (1.2, 1.6, 0) apart, so r = sqrt(1.44 + 2.56) = 2. The background term is
  // then 2π·4 / (3·40³) ≈ 1.31e-4.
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
  // Atom 1's shells start at shellvalue[0] and atom 2's at shellvalue[2].
  const std::vector<int> offset = {0, 2};
  ShellEntries out;
  putindex(2, shellvalue, reference, value, x, izp, offset, nshell, out);
  EXPECT_EQ(out.count, 3);
  EXPECT_EQ(out.value, (std::vector<double>{7.0, 8.0, 9.0}));
  // Each relative value is the shell value minus its type's reference: 2 - 0.5 = 1.5, 3 - 0.25 =
  // 2.75 and 5 - 1 = 4.
  EXPECT_EQ(out.relative, (std::vector<double>{1.5, 2.75, 4.0}));
  // Shell 2 belongs to atom 1, whose y coordinate is 2. Shell 3 belongs to atom 2, whose z
  // coordinate is -3.
  EXPECT_EQ(out.position(2, 2), 2.0);
  EXPECT_EQ(out.position(3, 3), -3.0);

  // With no atoms nothing is spread, and the count is reset to 0 rather than kept at 3.
  putindex(0, shellvalue, reference, value, x, izp, offset, nshell, out);
  EXPECT_EQ(out.count, 0);
}

}  // namespace

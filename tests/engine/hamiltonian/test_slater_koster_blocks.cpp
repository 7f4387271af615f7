#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/hamiltonian/sk_synthetic_tables.h"
#include "engine/hamiltonian/slater_koster_blocks.h"
#include "engine/tables/global_tables.h"

using namespace cmn;
using namespace engine;

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;
using Mat9 = std::array<std::array<double, 9>, 9>;  // [a-1][b-1]

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

int slots(int type) { return tables::setup::lmax.lmax(type) * tables::setup::lmax.lmax(type); }

// Angular momentum of slot a: 0 s, 1 p, 2 d.
int shell_of(int slot) { return slot == 1 ? 0 : slot <= 4 ? 1 : 2; }

OrbitalBlock nan_block() {
  OrbitalBlock b;
  b.fill(nan);
  return b;
}

OrbitalBlock block(const DistanceVector& d, int ti, int tj, SkTableRoutine table) {
  OrbitalBlock em = nan_block();
  slkode(d, ti, tj, em, table);
  return em;
}

SkParams params(SkTableRoutine table, int ti, int tj, double r2) {
  SkParams p;
  table(ti, tj, r2, p);
  return p;
}

Mat3 rotation(double alpha, double beta, double gamma) {
  auto rz = [](double a) { return Mat3{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; };
  auto ry = [](double a) { return Mat3{{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; };
  auto mul = [](const Mat3& A, const Mat3& B) {
    Mat3 C{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
    return C;
  };
  return mul(rz(alpha), mul(ry(beta), rz(gamma)));
}

// The d orbitals as quadratic forms r^T M_t r in slot order: sqrt3 xy,
// sqrt3 yz, sqrt3 zx, (sqrt3/2)(x^2 - y^2), z^2 - (x^2 + y^2)/2. The five
// matrices are orthogonal with tr(M_s M_t) = 3/2 for s = t, so a rotation R
// acts on the d orbitals by the orthogonal D_st = tr(M_s R M_t R^T) / (3/2).
std::array<Mat3, 5> d_forms() {
  const double h = std::sqrt(3.0) / 2.0;
  std::array<Mat3, 5> M{};
  M[0][0][1] = M[0][1][0] = h;
  M[1][1][2] = M[1][2][1] = h;
  M[2][2][0] = M[2][0][2] = h;
  M[3][0][0] = h;
  M[3][1][1] = -h;
  M[4][0][0] = M[4][1][1] = -0.5;
  M[4][2][2] = 1.0;
  return M;
}

// Orbital rotation of the nine slots: 1 on s, R on p, D(R) on d. A block
// for the bond direction R z equals U B_z U^T.
Mat9 orbital_rotation(const Mat3& R) {
  Mat9 U{};
  U[0][0] = 1.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) U[1 + a][1 + b] = R[a][b];
  const auto M = d_forms();
  for (int s = 0; s < 5; ++s)
    for (int t = 0; t < 5; ++t) {
      double tr = 0.0;  // tr(M_s R M_t R^T)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) tr += M[s][i][j] * R[j][k] * M[t][k][l] * R[i][l];
      U[4 + s][4 + t] = tr / 1.5;
    }
  return U;
}

// Block along +z from the integrals P of the pair (i, j) and Q of (j, i):
// sigma couples s, pz, d3z2-r2; pi couples px with px and dzx, py with py
// and dyz; delta couples dxy and dx2-y2. A p orbital on the first atom
// points away from the second, hence the sign of the p-s and d-p terms.
Mat9 z_block(const SkParams& P, const SkParams& Q) {
  Mat9 B{};
  B[0][0] = P(10);
  B[0][3] = P(9);
  B[3][0] = -Q(9);
  B[0][8] = P(8);
  B[8][0] = Q(8);
  B[1][1] = B[2][2] = P(7);
  B[3][3] = P(6);
  B[3][8] = P(4);
  B[1][6] = B[2][5] = P(5);
  B[8][3] = -Q(4);
  B[6][1] = B[5][2] = -Q(5);
  B[8][8] = P(1);
  B[5][5] = B[6][6] = P(2);
  B[4][4] = B[7][7] = P(3);
  return B;
}

Mat9 rotate(const Mat9& U, const Mat9& B) {
  Mat9 UB{}, out{};
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      for (int k = 0; k < 9; ++k) UB[i][j] += U[i][k] * B[k][j];
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      for (int k = 0; k < 9; ++k) out[i][j] += UB[i][k] * U[j][k];
  return out;
}

struct TypePair {
  int ti, tj;
};
// types: 1 s, 2 sp, 3 and 4 spd
constexpr TypePair all_shell_combinations[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 3}, {3, 1}, {2, 3},
                                               {3, 2}, {3, 3}, {3, 4}, {4, 3}, {2, 4}, {4, 1}};

class SkBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    sk_synthetic::install_four_types();
    tables::setup::box.periodic = false;
  }
  sk_synthetic::GlobalTablesGuard guard_;
};

}  // namespace

TEST_F(SkBlocks, BlocksAlongTheAxes) {
  const double r = 2.7, r2 = r * r;
  // Two s atoms along x: ss-sigma.
  EXPECT_EQ(block({r, 0, 0}, 1, 1, skhpar)(1, 1), params(skhpar, 1, 1, r2)(10));
  // s atom (type 1) with an sp atom (type 2) on its +x side, then the
  // atoms in the other order: the same sp-sigma of the file (1, 2).
  const double sp = params(skspar, 1, 2, r2)(9);
  const OrbitalBlock s_first = block({r, 0, 0}, 1, 2, skspar);
  EXPECT_EQ(s_first(1, 2), sp);
  EXPECT_EQ(s_first(1, 3), 0.0);
  EXPECT_EQ(s_first(1, 4), 0.0);
  EXPECT_EQ(block({-r, 0, 0}, 2, 1, skspar)(2, 1), sp);
  // p-p and d-d along z.
  const SkParams P = params(skhpar, 3, 4, r2);
  const OrbitalBlock dd = block({0, 0, r}, 3, 4, skhpar);
  EXPECT_EQ(dd(4, 4), P(6));
  EXPECT_EQ(dd(2, 2), P(7));
  EXPECT_EQ(dd(3, 3), P(7));
  for (int a = 2; a <= 4; ++a)
    for (int b = 2; b <= 4; ++b) {
      if (a != b) {
        EXPECT_EQ(dd(a, b), 0.0) << a << "," << b;
      }
    }
  EXPECT_EQ(dd(5, 5), P(3));  // dxy: delta
  EXPECT_EQ(dd(8, 8), P(3));  // dx2-y2: delta
  EXPECT_EQ(dd(6, 6), P(2));  // dyz: pi
  EXPECT_EQ(dd(7, 7), P(2));  // dzx: pi
  EXPECT_EQ(dd(9, 9), P(1));  // d3z2-r2: sigma
}

// The whole block follows a rotation of the bond: for every shell
// combination and a set of rotations of the z axis, the block equals the
// z-axis block (built from the integrals alone) rotated as s, p and d
// orbitals rotate. This checks every entry of the transformation tables.
// The tolerance covers the single-precision square root of 3.
TEST_F(SkBlocks, BlockRotatesWithTheBond) {
  const double r = 3.1;
  const Mat3 rotations[] = {rotation(0, 0, 0), rotation(0.3, 1.1, -0.7), rotation(2.0, 2.5, 0.4),
                            rotation(-1.2, 0.6, 2.9), rotation(0.0, 1.5707963267948966, 0.0)};
  for (SkTableRoutine table : {skhpar, skspar})
    for (const TypePair& tp : all_shell_combinations)
      for (const Mat3& R : rotations) {
        SCOPED_TRACE(::testing::Message() << "types " << tp.ti << "," << tp.tj << (table == skhpar ? " H" : " S"));
        const DistanceVector d{R[0][2] * r, R[1][2] * r, R[2][2] * r};
        const OrbitalBlock em = block(d, tp.ti, tp.tj, table);
        const Mat9 expected = rotate(orbital_rotation(R),
                                     z_block(params(table, tp.ti, tp.tj, r * r), params(table, tp.tj, tp.ti, r * r)));
        for (int a = 1; a <= 9; ++a)
          for (int b = 1; b <= 9; ++b) {
            if (a <= slots(tp.ti) && b <= slots(tp.tj))
              EXPECT_NEAR(em(a, b), expected[a - 1][b - 1], 1e-7) << "element " << a << "," << b;
            else
              EXPECT_TRUE(std::isnan(em(a, b))) << "element " << a << "," << b << " off the atoms' slots written";
          }
      }
}

// Seen from the other atom the block is the transpose; reversing the bond
// changes the sign of the elements between shells of odd total angular
// momentum (s-p, p-d).
TEST_F(SkBlocks, TransposeAndParity) {
  const DistanceVector d{1.3, -2.2, 0.9}, minus_d{-1.3, 2.2, -0.9};
  for (const TypePair& tp : all_shell_combinations) {
    SCOPED_TRACE(::testing::Message() << "types " << tp.ti << "," << tp.tj);
    const OrbitalBlock ij = block(d, tp.ti, tp.tj, skhpar);
    const OrbitalBlock ji = block(minus_d, tp.tj, tp.ti, skhpar);
    const OrbitalBlock reversed = block(minus_d, tp.ti, tp.tj, skhpar);
    for (int a = 1; a <= slots(tp.ti); ++a)
      for (int b = 1; b <= slots(tp.tj); ++b) {
        EXPECT_DOUBLE_EQ(ji(b, a), ij(a, b)) << a << "," << b;
        const double parity = (shell_of(a) + shell_of(b)) % 2 == 0 ? 1.0 : -1.0;
        EXPECT_DOUBLE_EQ(reversed(a, b), parity * ij(a, b)) << a << "," << b;
      }
  }
}

TEST_F(SkBlocks, OnsiteBlocks) {
  // Different types at the same place: all 81 elements zero.
  const OrbitalBlock mixed = block({1e-5, 0, 0}, 2, 3, skhpar);
  for (double v : mixed.v) EXPECT_EQ(v, 0.0);
  // An atom with itself in a cluster: diagonal on-site energies and the
  // unit overlap on its slots, zero elsewhere.
  tables::setup::izp.izp(1) = 3;
  Coordinates x;
  x(1, 1) = 0.4;
  OrbitalBlock au = nan_block(), bu = nan_block();
  slkmatrices(1, 1, x, au, bu);
  const double onsite[9] = {
      tables::setup::sktab.onsite(3, 3), tables::setup::sktab.onsite(2, 3), tables::setup::sktab.onsite(2, 3),
      tables::setup::sktab.onsite(2, 3), tables::setup::sktab.onsite(1, 3), tables::setup::sktab.onsite(1, 3),
      tables::setup::sktab.onsite(1, 3), tables::setup::sktab.onsite(1, 3), tables::setup::sktab.onsite(1, 3)};
  for (int a = 1; a <= 9; ++a)
    for (int b = 1; b <= 9; ++b) {
      EXPECT_EQ(au(a, b), a == b ? onsite[a - 1] : 0.0) << a << "," << b;
      EXPECT_EQ(bu(a, b), a == b ? 1.0 : 0.0) << a << "," << b;
    }
  // Between the table routines' coincidence test (1e-8 in single precision)
  // and the block's (1e-8) the block still gets the on-site values.
  const DistanceVector close{9.9999999975e-5, 0, 0};
  const double r2 = close[0] * close[0];
  ASSERT_TRUE(r2 >= 9.99999993922529e-09 && r2 < 1e-8);
  const OrbitalBlock near = block(close, 2, 2, skhpar);
  EXPECT_EQ(near(1, 1), tables::setup::sktab.onsite(3, 2));
  EXPECT_EQ(near(4, 4), tables::setup::sktab.onsite(2, 2));
}

// The block cut-off covers both tables of a mixed pair: with the table
// (2, 3) reaching further than (3, 2), the p-s and d-p elements of a type-3
// atom with a type-2 atom (taken from the table (2, 3)) live beyond the
// reach of the table (3, 2).
TEST_F(SkBlocks, CutoffCoversBothTablesOfThePair) {
  sk_synthetic::fill_pair(2, 3, 0.025, 500,
                          [](bool overlap, int p, double r) { return sk_synthetic::integral(overlap, p, 2, 3, r); });
  EXPECT_NEAR(slk_cutoff(3, 2), 12.75, 1e-9);
  EXPECT_NEAR(slk_cutoff(2, 3), 12.75, 1e-9);
  EXPECT_NEAR(slk_cutoff(3, 3), 10.26, 1e-9);
  const OrbitalBlock beyond_32 = block({0, 0, 11.0}, 3, 2, skhpar);
  EXPECT_EQ(beyond_32(1, 1), 0.0);  // ss from (3, 2)
  EXPECT_EQ(beyond_32(4, 4), 0.0);  // pp-sigma from (3, 2)
  EXPECT_NE(beyond_32(4, 1), 0.0);  // p-s from (2, 3)
  EXPECT_NE(beyond_32(9, 4), 0.0);  // d-p from (2, 3)
  for (const TypePair& tp : all_shell_combinations) {
    const double rc = slk_cutoff(tp.ti, tp.tj);
    for (SkTableRoutine table : {skhpar, skspar}) {
      const OrbitalBlock at_cutoff = block({0.6 * rc, -0.8 * rc, 0.0}, tp.ti, tp.tj, table);
      for (int a = 1; a <= slots(tp.ti); ++a)
        for (int b = 1; b <= slots(tp.tj); ++b) EXPECT_EQ(at_cutoff(a, b), 0.0) << tp.ti << "," << tp.tj;
    }
    const OrbitalBlock inside = block({0.0, 0.0, 0.999 * rc}, tp.ti, tp.tj, skhpar);
    double largest = 0.0;
    for (int a = 1; a <= slots(tp.ti); ++a)
      for (int b = 1; b <= slots(tp.tj); ++b) largest = std::max(largest, std::abs(inside(a, b)));
    EXPECT_GT(largest, 0.0) << tp.ti << "," << tp.tj;
  }
}

class SkPeriodicBlocks : public SkBlocks {
 protected:
  void SetUp() override {
    SkBlocks::SetUp();
    const double pos[4][3] = {{0.1, 0.2, -0.3}, {2.3, -1.1, 0.8}, {-0.7, 3.0, 2.2}, {4.1, 2.6, -2.4}};
    for (int i = 1; i <= 4; ++i) {
      tables::setup::izp.izp(i) = i;
      for (int k = 1; k <= 3; ++k) x(k, i) = pos[i - 1][k - 1];
    }
    const double a[3][3] = {{7.0, 0.3, 0.0}, {0.5, 6.5, 0.2}, {0.1, -0.4, 8.0}};
    for (int n = 1; n <= 3; ++n)
      for (int k = 1; k <= 3; ++k) tables::setup::box.latvec(n, k) = a[n - 1][k - 1];
    tables::setup::box.periodic = true;
    for (int n = 1; n <= 3; ++n) tables::setup::box.nimage(n) = 2;
  }
  // x(:, j) - x(:, i) - (c1 a1 + c2 a2 + c3 a3)
  DistanceVector image(int i, int j, int c1, int c2, int c3) const {
    DistanceVector d;
    for (int k = 1; k <= 3; ++k)
      d[k - 1] = x(k, j) - x(k, i) -
                 (c1 * tables::setup::box.latvec(1, k) + c2 * tables::setup::box.latvec(2, k) +
                  c3 * tables::setup::box.latvec(3, k));
    return d;
  }
  Coordinates x;
};

// The image sum, which leaves out the images beyond the cut-off, equals the
// plain sum over every image of the loops.
TEST_F(SkPeriodicBlocks, SumEqualsTheExplicitSumOverAllImages) {
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      SCOPED_TRACE(::testing::Message() << "atoms " << i << "," << j);
      OrbitalBlock h_sum, s_sum, h, s;  // zero
      int within = 0;
      for (int c1 = -2; c1 <= 2; ++c1)
        for (int c2 = -2; c2 <= 2; ++c2)
          for (int c3 = -2; c3 <= 2; ++c3) {
            const DistanceVector d = image(i, j, c1, c2, c3);
            slkblocks(d, tables::setup::izp.izp(i), tables::setup::izp.izp(j), h, s);
            for (std::size_t e = 0; e < h.v.size(); ++e) {
              h_sum.v[e] += h.v[e];
              s_sum.v[e] += s.v[e];
            }
            within += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 10.26;
          }
      EXPECT_GT(within, 3);
      EXPECT_LT(within, 125);
      OrbitalBlock au = nan_block(), bu = nan_block(), hp = nan_block(), sp = nan_block();
      slkmatrices(i, j, x, au, bu);
      slkparam(i, j, x, hp, skhpar);
      slkparam(i, j, x, sp, skspar);
      for (int a = 1; a <= slots(i); ++a)
        for (int b = 1; b <= slots(j); ++b) {
          EXPECT_EQ(au(a, b), h_sum(a, b)) << a << "," << b;
          EXPECT_EQ(bu(a, b), s_sum(a, b)) << a << "," << b;
          EXPECT_EQ(hp(a, b), au(a, b)) << a << "," << b;
          EXPECT_EQ(sp(a, b), bu(a, b)) << a << "," << b;
        }
    }
}

// With images along a1 only, an atom with itself gets its on-site block
// plus the blocks to its images at +a1 and -a1.
TEST_F(SkPeriodicBlocks, AtomWithItsOwnImages) {
  tables::setup::box.nimage(1) = 1;
  tables::setup::box.nimage(2) = 0;
  tables::setup::box.nimage(3) = 0;
  const int i = 3;
  OrbitalBlock au, bu;
  slkmatrices(i, i, x, au, bu);
  const DistanceVector a1{tables::setup::box.latvec(1, 1), tables::setup::box.latvec(1, 2),
                          tables::setup::box.latvec(1, 3)};
  const DistanceVector minus_a1{-a1[0], -a1[1], -a1[2]};
  const OrbitalBlock plus = block(a1, i, i, skhpar), onsite = block({0, 0, 0}, i, i, skhpar),
                     minus = block(minus_a1, i, i, skhpar);
  for (int a = 1; a <= 9; ++a)
    for (int b = 1; b <= 9; ++b) EXPECT_DOUBLE_EQ(au(a, b), plus(a, b) + onsite(a, b) + minus(a, b)) << a << "," << b;
  EXPECT_NE(au(2, 2), onsite(2, 2));
}

// A cell much larger than the cut-off gives the cluster's blocks.
TEST_F(SkPeriodicBlocks, LargeCellGivesTheClusterBlocks) {
  tables::setup::box.latvec.fill(0.0);
  for (int n = 1; n <= 3; ++n) {
    tables::setup::box.latvec(n, n) = 40.0;
    tables::setup::box.nimage(n) = 1;
  }
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      OrbitalBlock au, bu, hc, sc;
      slkmatrices(i, j, x, au, bu);
      slkblocks(image(i, j, 0, 0, 0), i, j, hc, sc);
      for (int a = 1; a <= slots(i); ++a)
        for (int b = 1; b <= slots(j); ++b) {
          EXPECT_EQ(au(a, b), hc(a, b)) << i << "," << j << ": " << a << "," << b;
          EXPECT_EQ(bu(a, b), sc(a, b)) << i << "," << j << ": " << a << "," << b;
        }
    }
}

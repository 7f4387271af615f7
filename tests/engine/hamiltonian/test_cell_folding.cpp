// Folding of points and difference vectors into the periodic cell.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/hamiltonian/cell_folding.h"
#include "engine/tables/global_tables.h"

using namespace cmn;
using namespace engine;

namespace {

using Mat3 = FArray<double, 3, 3>;

Mat3 rows(const std::array<std::array<double, 3>, 3>& a) {
  Mat3 m;
  for (int n = 1; n <= 3; ++n)
    for (int d = 1; d <= 3; ++d) m(n, d) = a[n - 1][d - 1];
  return m;
}

// Sets the global cell: lattice rows, their inverse (given by hand) and the
// origin.
class CellFolding : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = tables::setup::box; }
  void TearDown() override { tables::setup::box = saved_; }
  void set_cell(const Mat3& latvec, const Mat3& latinv, std::array<double, 3> origin) {
    tables::setup::box.latvec = latvec;
    tables::setup::box.latinv = latinv;
    for (int d = 1; d <= 3; ++d) tables::setup::box.cellorigin(d) = origin[d - 1];
    tables::setup::box.periodic = true;
  }
  Box saved_;
};

TEST_F(CellFolding, CubicCellFoldsEachCoordinateOnce) {
  set_cell(rows({{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}}), rows({{{0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}}}), {0, 0, 0});
  struct Case {
    std::array<double, 3> in, out;
  };
  const Case cases[] = {
      {{6, 0, 0}, {-4, 0, 0}},   {{16, 0, 0}, {6, 0, 0}},  // one cell only
      {{-16, 0, 0}, {-6, 0, 0}}, {{5, 0, 0}, {5, 0, 0}},   // f = 0.5 is not above 0.5
      {{-5, 0, 0}, {-5, 0, 0}},                            // f = -0.5 is not below -0.5
      {{3, -7, 12}, {3, 3, 2}},                            // every direction on its own
  };
  for (const Case& c : cases) {
    double x = c.in[0], y = c.in[1], z = c.in[2];
    coordback(x, y, z);
    EXPECT_NEAR(x, c.out[0], 1e-12) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_NEAR(y, c.out[1], 1e-12) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_NEAR(z, c.out[2], 1e-12) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

// Oblique cell a1 = (10,0,0), a2 = (5,8,0), a3 = (0,0,12); its inverse by
// hand: rows (0.1,0,0), (-0.0625,0.125,0), (0,0,1/12).
const Mat3 oblique = rows({{{10, 0, 0}, {5, 8, 0}, {0, 0, 12}}});
const Mat3 oblique_inv = rows({{{0.1, 0, 0}, {-0.0625, 0.125, 0}, {0, 0, 1.0 / 12.0}}});

std::array<double, 3> combine(std::array<double, 3> origin, std::array<double, 3> f) {
  std::array<double, 3> r = origin;
  for (int d = 0; d < 3; ++d)
    for (int n = 0; n < 3; ++n) r[d] += f[n] * oblique(n + 1, d + 1);
  return r;
}

TEST_F(CellFolding, ObliqueCellFoldsAroundItsOrigin) {
  const std::array<double, 3> origin{1, 2, 3};
  set_cell(oblique, oblique_inv, origin);
  // Fractional (0.7, -0.8, 0.2) becomes (-0.3, 0.2, 0.2).
  const auto in = combine(origin, {0.7, -0.8, 0.2});
  const auto expected = combine(origin, {-0.3, 0.2, 0.2});
  double x = in[0], y = in[1], z = in[2];
  coordback(x, y, z);
  EXPECT_NEAR(x, expected[0], 1e-12);
  EXPECT_NEAR(y, expected[1], 1e-12);
  EXPECT_NEAR(z, expected[2], 1e-12);
}

TEST_F(CellFolding, DifbackFoldsDifferenceVectorsWithoutOrigin) {
  // A cell origin in the global table must not matter.
  set_cell(oblique, oblique_inv, {100, 200, 300});
  std::array<double, 3> v = combine({0, 0, 0}, {0.7, -0.8, 1.4});
  difback(v, oblique, oblique_inv);
  const auto expected = combine({0, 0, 0}, {-0.3, 0.2, 0.4});  // 1.4 comes one cell closer only
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(v[d], expected[d], 1e-12) << d;
}

TEST(ShortVertice, ShortestOfSixCellVectors) {
  struct Case {
    std::array<std::array<double, 3>, 3> a;
    double expected;
  };
  const Case cases[] = {
      // squared lengths 9, 16, 13, 25, 10, 5: a3 - a2 is the shortest
      {{{{3, 0, 0}, {0, 4, 0}, {2, 3, 0}}}, std::sqrt(5.0)},
      // squared lengths 1, 4, 9, 5, 10, 13: a1
      {{{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}}, 1.0},
      // squared lengths 25, 25, 26, 2, 3, 1: a3 - a2
      {{{{4, 3, 0}, {3, 4, 0}, {3, 4, 1}}}, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(shortvertice(rows(c.a)), c.expected, 1e-12);
}

}  // namespace

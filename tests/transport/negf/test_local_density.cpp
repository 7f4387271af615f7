#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "support/test_support.h"
#include "transport/negf/local_density.h"
#include "transport/transport_testing.h"

namespace {

using namespace cmn;
using namespace transport;
using namespace transport_testing;
using testing_support::read_file;
using testing_support::TempWorkingDir;
using testing_support::write_file;

constexpr double pi = 3.141592653589793;

Mat<double> real_matrix(int n, unsigned seed) {
  const Matrix c = random_matrix(n, n, seed);
  Mat<double> w(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) w(i, j) = c(i, j).real();
  return w;
}

TEST(LocalDensity, DiagonalAndWeightedTraces) {
  const int n = 5;
  Matrix g = random_matrix(n, n, 7);
  for (int i = 1; i <= n; ++i) g(i, i) = {0.3 * i, -pi};
  EXPECT_NEAR(lds(g), double(n), 1e-14);

  Mat<double> unit(n, n), zero(n, n);
  for (int i = 1; i <= n; ++i) unit(i, i) = 1.0;
  EXPECT_NEAR(ldc(g, unit), lds(g), 1e-14);
  EXPECT_EQ(ldc(g, zero), 0.0);

  // A weight that is not symmetric pairs G(i,j) with W(i,j), not W(j,i).
  Mat<double> w = real_matrix(n, 11);
  double sum = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) sum += g(i, j).imag() * w(i, j);
  EXPECT_NEAR(ldc(g, w), -sum / pi, 1e-14);

  Matrix empty(0, 0);
  Mat<double> empty_w(0, 0);
  EXPECT_EQ(lds(empty), 0.0);
  EXPECT_EQ(ldc(empty, empty_w), 0.0);
  EXPECT_THROW(ldc(g, empty_w), std::invalid_argument);
}

// Two contacts of different layouts: contact 1 with a bound layer of 2 and
// an odd count after it (9 = 4 + 5), contact 2 without a bound layer
// (6 = 3 + 3). The diagonal of each surface function holds -pi times the
// orbital's number, so the density of layer 1 is the sum of its numbers.
struct SaveLdsFixture {
  static constexpr int n = 3, ncdimmax = 11;
  std::vector<ContactShape> contacts{{11, 2, false}, {6, 0, false}};
  ComplexStack gs{ncdimmax, ncdimmax, 2};
  Matrix g = random_matrix(n, n, 3);
  Mat<double> w1 = real_matrix(n, 4), w2 = real_matrix(n, 5);

  SaveLdsFixture() {
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= ncdimmax; ++i) gs.plane(k)(i, i) = {1.0, -pi * i};
  }
  int save(double e, std::vector<RealView> weights) { return savelds({e, 1e-5}, -0.1, 0.1, contacts, gs, g, weights); }
};

std::string density_line(double e, double dens) {
  StringSink s;
  list_write(s, e * 27.2114, dens / 27.2114);
  return s.str();
}

TEST(SaveLds, WritesOneLinePerFileInsideTheWindow) {
  TempWorkingDir dir;
  SaveLdsFixture f;
  const double e = 0.0625;
  EXPECT_EQ(f.save(e, {RealView(f.w1), RealView(f.w2)}), 3);
  // Layer 1 of contact 1: orbitals 3..6; of contact 2: orbitals 1..3.
  EXPECT_EQ(read_file(dir / "surfdens_01.dat"), density_line(e, 3 + 4 + 5 + 6));
  EXPECT_EQ(read_file(dir / "surfdens_02.dat"), density_line(e, 1 + 2 + 3));
  EXPECT_EQ(read_file(dir / "moldens.dat"), density_line(e, lds(f.g)));
  const std::string expected =
      fmt_string(Layout("(F8.3,2ES10.3)"), e, std::abs(ldc(f.g, f.w1)), std::abs(ldc(f.g, f.w2)));
  EXPECT_EQ(read_file(dir / "coupling_dens.dat"), expected);

  // One weight matrix: a line of 18 characters. Each call replaces what the
  // files held.
  f.save(-0.05, {RealView(f.w1)});
  const std::string line = read_file(dir / "coupling_dens.dat");
  EXPECT_EQ(line.size(), 19u) << line;
  EXPECT_EQ(line.substr(0, 8), "  -0.050");
  EXPECT_EQ(read_file(dir / "moldens.dat"), density_line(-0.05, lds(f.g)));
}

// The window is [elow - 1e-12, ehigh + 1e-12]: its borders write, beyond
// them nothing is written; files that held lines keep them, missing files
// are created empty.
TEST(SaveLds, Window) {
  struct Case {
    double e;
    bool writes;
  };
  for (const Case c : {Case{-0.1 - 0.5e-12, true}, Case{0.1 + 0.5e-12, true}, Case{-0.1 - 2e-12, false},
                       Case{0.1 + 2e-12, false}, Case{0.5, false}}) {
    TempWorkingDir dir;
    SaveLdsFixture f;
    write_file(dir / "moldens.dat", "kept\n");
    EXPECT_EQ(f.save(c.e, {RealView(f.w1)}), c.writes ? 3 : 0) << c.e;
    EXPECT_EQ(read_file(dir / "moldens.dat") == "kept\n", !c.writes) << c.e;
    for (const char* name : {"surfdens_01.dat", "surfdens_02.dat", "coupling_dens.dat"}) {
      ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
      EXPECT_EQ(read_file(dir / name).empty(), !c.writes) << name << " " << c.e;
    }
  }
}

}  // namespace

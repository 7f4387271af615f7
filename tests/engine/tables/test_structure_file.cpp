#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/structure_file.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using testing_support::read_file;
using testing_support::TempDir;

namespace {
struct Read {
  int nn = 0;
  bool periodic = false;
  TypeTable izp;
  Coordinates x;
  Lattice latvec;
  std::string atnames;
};

Read read_text(const std::string& text) {
  StringSource src(text, "test.xyz");
  Read r;
  input(src, r.nn, r.periodic, r.izp, r.x, r.latvec, r.atnames);
  return r;
}

constexpr double bohr = 0.5291770100593567;  // Angstrom per Bohr as the reader divides
}  // namespace

TEST(StructureFile, ReadsClusterInBohr) {
  const Read r = read_text("3 C\nC H\n1 1 0.0 0.0 1.0\n7 2 1.0, -2.0, 0.5\n7 2 0 0 0\n");
  EXPECT_EQ(r.nn, 3);
  EXPECT_FALSE(r.periodic);
  EXPECT_EQ(r.izp(1), 1);
  EXPECT_EQ(r.izp(2), 2);
  EXPECT_DOUBLE_EQ(r.x(3, 1), 1.0 / bohr);
  EXPECT_DOUBLE_EQ(r.x(2, 2), -2.0 / bohr);
  EXPECT_EQ(r.atnames.size(), 70u);
  EXPECT_EQ(r.atnames.substr(0, 4), "C H ");
}

TEST(StructureFile, FlagOnNextLineShiftsTheRest) {
  // Only the count on line 1: the flag is the first value of line 2, the
  // names line is line 3.
  const Read r = read_text("1\ns\nnames\n1 1 0 0 0\n0 0 0\n2 0 0\n0 2 0\n0 0 2\n");
  EXPECT_TRUE(r.periodic);
  EXPECT_EQ(r.atnames.substr(0, 6), "names ");
  EXPECT_DOUBLE_EQ(r.latvec(1, 1), 2.0 / bohr);
  EXPECT_DOUBLE_EQ(r.latvec(3, 3), 2.0 / bohr);
  EXPECT_DOUBLE_EQ(r.latvec(1, 2), 0.0);
}

TEST(StructureFile, FlagsOtherThanSAreClusters) {
  for (const char* flag : {"c", "C", "x", "P"}) EXPECT_FALSE(read_text(std::string("0 ") + flag + "\nn\n").periodic);
  EXPECT_TRUE(read_text("0 S\nn\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n").periodic);
}

TEST(StructureFile, LongNamesLineIsCutTo70) {
  const std::string names(90, 'x');
  const Read r = read_text("0 C\n" + names + "\n");
  EXPECT_EQ(r.atnames, std::string(70, 'x'));
}

TEST(StructureFile, TooManyAtomsFillsNoAtomPlace) {
  const Read r = read_text("601 C\nnames\n");
  EXPECT_EQ(r.nn, 601);
  EXPECT_DOUBLE_EQ(r.x(1, 1), 0.0);
}

TEST(StructureFile, ErrorsOfTheTextLayer) {
  EXPECT_THROW(read_text("2 C\nnames\n1 1 0 0 0\n"), EndOfFile);
  EXPECT_THROW(read_text("1 C\nnames\n1 1 0 zero 0\n"), TextError);
  EXPECT_THROW(read_text("1 S\nnames\n1 1 0 0 0\n0 0 0\n1 0 0\n"), EndOfFile);
}

TEST(StructureFile, WritesTheLayoutAndRenumbers) {
  TempDir dir;
  const Read r = read_text("2 s\nSi O\n5 1 1.0 -2.5 100.25\n5 2 0.123456 0 -0.5\n9 9 9\n5.0 0 0\n0 5.0 0\n0 0 5.0\n");
  const std::string name = (dir / "out0001").string();
  outcoord(name, r.nn, r.periodic, 2, r.izp, r.x, r.latvec, r.atnames);
  const std::string expected =
      "   2 S\n"
      "Si O" +
      std::string(66, ' ') +
      "\n"
      "   1   1     1.000000    -2.500000   100.249998\n"
      "   2   2     0.123456     0.000000    -0.500000\n"
      "     0.000000     0.000000     0.000000\n"
      "     5.000000     0.000000     0.000000\n"
      "     0.000000     5.000000     0.000000\n"
      "     0.000000     0.000000     5.000000\n";
  EXPECT_EQ(read_file(name), expected);
  // Rewriting replaces the contents: a cluster of one atom.
  outcoord(name, 1, false, 1, r.izp, r.x, r.latvec, "H");
  EXPECT_EQ(read_file(name),
            "   1 C\nH" + std::string(69, ' ') + "\n   1   1     1.000000    -2.500000   100.249998\n");
}

TEST(StructureFile, TooWideValuesBecomeAsterisks) {
  TempDir dir;
  Read r = read_text("1 C\nX\n1 1 0 0 0\n");
  r.x(1, 1) = 1000000.0 / bohr;
  const std::string name = (dir / "wide").string();
  outcoord(name, r.nn, false, 1, r.izp, r.x, r.latvec, r.atnames);
  EXPECT_NE(read_file(name).find("   1   1 ************     0.000000"), std::string::npos);
}

// The reader refuses what the writer could not write back: coordinates and
// lattice vectors beyond the field of the layout, naming file and line.
TEST(StructureFile, ValuesTooWideForTheFileAreRefused) {
  EXPECT_TRUE(fits_structure_file(99999.9 / 0.529177));
  EXPECT_TRUE(fits_structure_file(-9999.9 / 0.529177));
  const char* const cases[][2] = {
      {"1 C\nX\n1 1 100000.0 0 0\n", "test.xyz, line 3: coordinate 100000 Angstrom does not fit a structure file"},
      {"1 C\nX\n1 1 0 -10000.0 0\n", "test.xyz, line 3: coordinate -10000 Angstrom"},
      {"1 S\nX\n1 1 0 0 0\n0 0 0\n5 0 0\n0 5 0\n0 0 2e5\n", "test.xyz, line 7: coordinate 200000 Angstrom"},
  };
  for (const auto& c : cases) {
    try {
      read_text(c[0]);
      ADD_FAILURE() << "accepted: " << c[0];
    } catch (const TextError& e) {
      EXPECT_NE(std::string(e.what()).find(c[1]), std::string::npos) << e.what();
    }
  }
}

TEST(PeriodicCell, InverseOfLattice) {
  const double L[3][3] = {{4.0, 0.5, 0.0}, {1.0, 5.0, 0.3}, {0.2, -0.7, 6.0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) tables::setup::box.latvec(i, j) = L[i - 1][j - 1];
  inversebox();
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0;
      for (int k = 1; k <= 3; ++k) s += tables::setup::box.latvec(i, k) * tables::setup::box.latinv(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
    }
  tables::setup::box.latvec.fill(0.0);
  tables::setup::box.latvec(1, 1) = 2.0;
  tables::setup::box.latvec(2, 2) = 4.0;
  tables::setup::box.latvec(3, 3) = 0.5;
  inversebox();
  EXPECT_DOUBLE_EQ(tables::setup::box.latinv(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(tables::setup::box.latinv(2, 2), 0.25);
  EXPECT_DOUBLE_EQ(tables::setup::box.latinv(3, 3), 2.0);
  EXPECT_DOUBLE_EQ(tables::setup::box.latinv(1, 2), 0.0);
}

TEST(PeriodicCell, ImageCounts) {
  struct Case {
    double a[3][3];
    double cutoff;
    int expected[3];
  };
  const Case cases[] = {
      {{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 12.3, {2, 2, 2}},
      {{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 4.0, {1, 1, 1}},
      {{{10, 0, 0}, {0, 20, 0}, {0, 0, 5}}, 12.5, {2, 1, 5}},
      // a1 tilted towards a3: its distance from the a3 line is 6, not |a1| = 10.
      {{{6, 0, 8}, {0, 10, 0}, {0, 0, 10}}, 12.0, {4, 2, 2}},
  };
  for (const Case& c : cases) {
    Lattice L;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) L(i, j) = c.a[i - 1][j - 1];
    FArray<int, 3> n;
    gamma_summind(c.cutoff, L, n);
    for (int d = 1; d <= 3; ++d) EXPECT_EQ(n(d), c.expected[d - 1]) << "cut-off " << c.cutoff << " direction " << d;
  }
}

// Two atoms closer than 0.1 Bohr are taken for one atom written twice: the
// first atom (in file order) that comes that close to an earlier one is
// named with it; in a periodic cell the images count, also those of a
// skewed cell that lie in a neighbouring cell of the reduced difference.
TEST(PeriodicCell, CoincidentAtoms) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 3>> atoms;  // Bohr
    double cell[3][3];                         // lattice vectors (rows); all 0: a cluster
    int first, second;                         // 0, 0: none
  };
  const Case cases[] = {
      {"distinct atoms", {{0, 0, 0}, {1.4, 0, 0}, {0, 1.4, 0}}, {}, 0, 0},
      {"the same place twice", {{0, 0, 0}, {1.4, 0, 0}, {0, 0, 0}}, {}, 1, 3},
      {"0.099 Bohr apart", {{0, 0, 0}, {1.4, 0, 0}, {1.4, 0.099, 0}}, {}, 2, 3},
      {"0.101 Bohr apart", {{0, 0, 0}, {1.4, 0, 0}, {1.4, 0.101, 0}}, {}, 0, 0},
      {"the first of two close pairs", {{0, 0, 0}, {5, 0, 0}, {5, 0.05, 0}, {0, 0, 0.05}}, {}, 2, 3},
      {"images across a face of the cell", {{0.02, 1, 1}, {9.99, 1, 1}}, {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 1, 2},
      {"across the cell but apart", {{0.2, 1, 1}, {9.8, 1, 1}}, {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 0, 0},
      // a2 lies almost along a1: the difference (20.02, 0.15, 0), in
      // fractions (0.502, 1.5), rounds to (-0.498, -0.5), 9.98 Bohr off; the
      // neighbouring cell along a2 holds the image 0.054 Bohr away.
      {"skewed cell", {{0, 0, 0}, {20.02, 0.15, 0}}, {{10, 0, 0}, {10, 0.1, 0}, {0, 0, 10}}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Coordinates x;
    for (std::size_t a = 0; a < c.atoms.size(); ++a)
      for (int d = 1; d <= 3; ++d) x(d, int(a) + 1) = c.atoms[a][std::size_t(d) - 1];
    const bool periodic = c.cell[0][0] != 0.0;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) tables::setup::box.latvec(i, j) = c.cell[i - 1][j - 1];
    if (periodic) inversebox();
    const AtomPair p =
        coincident_atoms(int(c.atoms.size()), x, periodic, tables::setup::box.latvec, tables::setup::box.latinv);
    EXPECT_EQ(p.first, c.first);
    EXPECT_EQ(p.second, c.second);
    if (c.first != 0) {
      EXPECT_LT(p.distance, 0.1);
    }
  }
}

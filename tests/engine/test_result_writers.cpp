/*
 * Golden and targeted checks of the engine's result writers: outspec, outeigenvectors, particip,
 * outchr, outeglcao and outmat, plus the participation ratio pstate. A shared State builds a small
 * two-atom electronic structure with increasing levels and known orbital populations. Each fixture
 * test runs inside its own temporary working directory, so the writers' relative file names land
 * there. The tests then read the files back and compare them with stored golden text or look for
 * exact substrings. Some tests call a writer twice to show that a later call replaces the earlier
 * output.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/free_format_input.h"
#include "common/record_file.h"
#include "engine/result_writers.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using namespace testing_support;

namespace {

// A made-up electronic state of two atoms: an s atom (1 orbital) and an
// spd atom (9 orbitals), ten levels.
struct State {
  // Atom i's orbitals run from ind[i-1]+1 to ind[i]: orbital 1 belongs to atom 1 and orbitals 2 to
  // 10 to atom 2, which is how qmat is summed below.
  int nn = 2, nmove = 1, ndim = 10;
  std::vector<int> ind = {0, 1, 10};
  ShellCounts lmax;
  TypeTable izp;
  std::vector<double> ev, occ, qorb;
  AtomValues qmat;
  double efermi = -0.15, qtot = 0.0;
  Mat<double> evec{10, 10}, smat{10, 10};

  State() {
    lmax(1) = 1;
    lmax(2) = 3;
    izp(1) = 1;
    izp(2) = 2;
    for (int k = 1; k <= ndim; ++k) {
      // Levels rise strictly, from -0.669 at k=1 to 0.6 at k=10; efermi -0.15 lies between level 4
      // (-0.264) and level 5 (-0.125).
      ev.push_back(-0.8 + 0.13 * k + 0.001 * k * k);
      qorb.push_back(0.05 * k + 0.1);
    }
    // These occupations add up to 7.5 electrons.
    occ = {2, 2, 2, 1, 0.5, 0, 0, 0, 0, 0};
    qmat(1) = qorb[0];
    // qmat(2) is the sum of 0.05k+0.1 for k=2..10, which is 3.6. With qmat(1)=0.15 this makes qtot
    // 3.75.
    for (int mu = 2; mu <= 10; ++mu) qmat(2) += qorb[mu - 1];
    qtot = qmat(1) + qmat(2);
    // Coefficients with both signs, one too wide for its field.
    for (int k = 1; k <= ndim; ++k)
      for (int mu = 1; mu <= ndim; ++mu) evec(mu, k) = std::sin(1.3 * mu + 0.7 * k) / (1 + std::abs(mu - k));
    evec(1, 1) = -12.5;
    for (int j = 1; j <= ndim; ++j)
      for (int i = 1; i <= ndim; ++i) smat(i, j) = i == j ? 1.0 : 0.02 / (i + j);
  }
};

class ResultWriters : public ::testing::Test {
 protected:
  // Passes every State field to outspec in that writer's parameter order.
  static void write_spectrum(const State& s) {
    outspec(s.nn, s.nmove, s.ndim, s.ind, s.lmax, s.izp, s.ev, s.occ, s.efermi, s.qmat, s.qorb, s.qtot);
  }

 private:
  TempWorkingDir dir_;
};

TEST_F(ResultWriters, SpectrumChargesAndTotal) {
  // A longer first call: each call starts its files anew.
  State bigger;
  // Three atoms and eleven levels; atom 3 is a second s atom owning orbital 11. Any line left over
  // from this call would break the golden match below.
  bigger.nn = 3;
  bigger.ndim = 11;
  bigger.ind.push_back(11);
  bigger.izp(3) = 1;
  bigger.ev.push_back(0.9);
  bigger.occ.push_back(0.0);
  bigger.qorb.push_back(0.3);
  write_spectrum(bigger);

  const State s;
  write_spectrum(s);
  expect_golden(read_file("SPE.DAT"), "writers/SPE.DAT");
  expect_golden(read_file("CHR.DAT"), "writers/CHR.DAT");
  expect_golden(read_file("REST.DAT"), "writers/REST.DAT");

  // The start-up reader skips five header lines and finds atom 1 next.
  TextFile& chr = TextFile::open("CHR.DAT", OpenStatus::old);
  // Reads the file back through the same text reader and list parsing that the start-up uses.
  chr.rewind();
  for (int h = 0; h < 5; ++h) read_line(chr);
  int atom = 0;
  double q = 0.0;
  ListReader(chr) >> atom >> q;
  chr.close();
  EXPECT_EQ(atom, 1);
  // q is qorb[0] = 0.05+0.1 = 0.15; the tolerance covers the four decimals the file keeps.
  EXPECT_NEAR(q, 0.15, 5e-5);
}

// The writers test nothing: a population too wide for its F7.4 field
// fills the field with asterisks, the rest of the line stays as it is.
TEST_F(ResultWriters, PopulationTooWideForItsField) {
  State s;
  // Needs eight characters ("123.4000"), one more than F7.4 allows.
  s.qmat(2) = 123.4;
  write_spectrum(s);
  // 0.2000 and 0.2500 are qorb[1] and qorb[2], atom 2's first orbital populations, so the line
  // goes on past the starred field.
  EXPECT_NE(read_file("CHR.DAT").find("\n    2 *******  0.2000  0.2500"), std::string::npos) << read_file("CHR.DAT");
  s.qmat(2) = 99.99994;  // rounds to 99.9999, which still fits
  write_spectrum(s);
  EXPECT_NE(read_file("CHR.DAT").find("\n    2 99.9999  0.2000"), std::string::npos) << read_file("CHR.DAT");
}

TEST_F(ResultWriters, Eigenvectors) {
  const State s;
  outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
  expect_golden(read_file("EVC.DAT"), "writers/EVC.DAT");
}

TEST_F(ResultWriters, FilledAndHalfOccupiedCounts) {
  State s;
  // Occupations just above 1, exactly 1 and small but nonzero sit at the edges of the counting;
  // the writer reports 2 filled levels and 2 half-occupied states.
  s.occ = {2, 1.0000001, 1.0, 1e-3, 0, 0, 0, 0, 0, 0};
  outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
  const std::string evc = read_file("EVC.DAT");
  EXPECT_NE(evc.find(" NUMBER OF FILLED LEVELS:            2\n NUMBER OF HALF OCCUPIED STATES:            2\n"),
            std::string::npos);
  // With no partial occupation the half-occupied line is left out altogether.
  s.occ = {2, 2, 2, 0, 0, 0, 0, 0, 0, 0};
  outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
  EXPECT_EQ(read_file("EVC.DAT").find("HALF"), std::string::npos);
}

TEST_F(ResultWriters, ParticipationFiles) {
  const State s;
  particip(s.ndim, s.evec, s.smat, s.ev, s.nn, s.ind, s.efermi);
  expect_golden(read_file("PRT.DAT"), "writers/PRT.DAT");
  expect_golden(read_file("CHS.DAT"), "writers/CHS.DAT");
}

TEST(Pstate, ParticipationRatio) {
  // Ten s atoms with an orthonormal basis.
  const int nn = 10;
  // One orbital per atom: atom i owns orbital i.
  std::vector<int> ind(nn + 1);
  for (int i = 0; i <= nn; ++i) ind[i] = i;
  Mat<double> s(nn, nn);
  for (int i = 1; i <= nn; ++i) s(i, i) = 1.0;
  struct Case {
    const char* what;
    std::vector<double> c;
    double p, qstate;
  };
  // Ten coefficients of 1/sqrt(10) have squares summing to 1.
  const double spread = 1.0 / std::sqrt(10.0);
  // For the normalised cases the expected ratios equal 1/(nn·Σ pat²): two atoms give 0.5 each, Σ =
  // 0.5, 1/(10·0.5) = 0.2.
  const std::vector<Case> cases = {
      {"on one atom", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0.1, 1.0},
      {"evenly on all atoms", std::vector<double>(nn, spread), 1.0, 1.0},
      {"evenly on two atoms", {std::sqrt(0.5), 0, 0, 0, 0, 0, 0, 0, 0, -std::sqrt(0.5)}, 0.2, 1.0},
      {"no state", std::vector<double>(nn, 0.0), -0.01, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtomValues pat;
    // Starts at -1 so the check below sees that pstate overwrote it.
    double qstate = -1.0;
    EXPECT_NEAR(pstate(nn, c.c, c.c, s, nn, ind, pat, qstate), c.p, 1e-15);
    EXPECT_NEAR(qstate, c.qstate, 1e-15);
    // With a unit overlap, atom 1's population is simply its squared coefficient.
    EXPECT_NEAR(pat(1), c.c[0] * c.c[0], 1e-15);
  }

  // With an overlap the populations are the Mulliken ones: a bonding
  // combination of two orbitals with overlap 0.4 splits evenly.
  Mat<double> s2(2, 2);
  s2(1, 1) = s2(2, 2) = 1.0;
  s2(1, 2) = s2(2, 1) = 0.4;
  // c²(1+1+2·0.4) = c²·2.8 = 1 normalises the state. Atom 1 gets c²(1+0.4) = 1.4/2.8 = 0.5, and
  // the ratio for nn=2 is 1/(2·(0.25+0.25)) = 1.
  const double c = 1.0 / std::sqrt(2.8);
  AtomValues pat;
  double qstate = 0.0;
  EXPECT_NEAR(
      pstate(2, std::vector<double>{c, c}, std::vector<double>{c, c}, s2, 2, std::vector<int>{0, 1, 2}, pat, qstate),
      1.0, 1e-15);
  EXPECT_NEAR(pat(1), 0.5, 1e-15);
  EXPECT_NEAR(qstate, 1.0, 1e-15);
}

TEST_F(ResultWriters, DebuggingWriters) {
  const State s;
  // outchr has its own golden CHR.DAT, separate from the one outspec writes.
  outchr(s.nn, s.nmove, s.ind, s.lmax, s.izp, s.qmat, s.qorb, s.qtot);
  expect_golden(read_file("CHR.DAT"), "writers/CHR.DAT.outchr");
  outeglcao(s.nn, s.nmove, s.ndim, s.ind, s.lmax, s.izp, s.ev, s.occ, s.efermi, s.qmat, s.qorb, s.qtot);
  expect_golden(read_file("eglcao.out"), "writers/eglcao.out");
  Mat<double> a(3, 3);
  a(1, 1) = 1.5;
  a(2, 1) = 1e-13;  // within 1e-12 of zero: left out
  a(3, 1) = -2.25;
  // 2e-12 lies outside the 1e-12 limit, so it is kept, and it prints as zero at ten decimals.
  a(3, 2) = 2e-12;
  a(1, 3) = 7.0;  // upper triangle: never written
  StringSink out;
  outmat(3, a, out);
  // Only nonzero lower-triangle elements are written, column by column: (1,1), (3,1), (3,2). The
  // zero diagonal entries (2,2) and (3,3) do not appear.
  EXPECT_EQ(out.str(),
            "# matrix dimension =        3 x        3\n"
            "#\n"
            "       1       1        1.5000000000\n"
            "       3       1       -2.2500000000\n"
            "       3       2        0.0000000000\n");

  // The record form: the same items, one record per line.
  RecordFile& mat = RecordFile::open("MAT.BIN");
  outmat(3, a, mat);
  mat.rewind();
  Record head = mat.read();
  const std::string text = "# matrix dimension = ";
  // The header record holds the text, a 4-byte dimension, " x " and a second 4-byte dimension.
  EXPECT_EQ(head.size(), text.size() + 4 + 3 + 4);
  Record hash = mat.read();
  EXPECT_EQ(hash.size(), 1u);
  const std::vector<std::array<double, 3>> elements = {{1, 1, 1.5}, {3, 1, -2.25}, {3, 2, 2e-12}};
  for (const auto& e : elements) {
    Record r = mat.read();
    EXPECT_EQ(r.i32(), e[0]);
    EXPECT_EQ(r.i32(), e[1]);
    // Records keep the full 2e-12 that the text form rounded to zero.
    EXPECT_EQ(r.f64(), e[2]);
    EXPECT_EQ(r.remaining(), 0u);
  }
  Record none;
  // Reading past the last element returns false instead of a record.
  EXPECT_FALSE(mat.read(none));
  mat.close();
  const std::string bytes = read_file("MAT.BIN");
  // The payload starts after 4 leading bytes in the file, so the text is found at offset 4 and " x
  // " after the first dimension.
  EXPECT_EQ(bytes.substr(4, text.size()), text);
  EXPECT_EQ(bytes.substr(4 + text.size() + 4, 3), " x ");
}

}  // namespace

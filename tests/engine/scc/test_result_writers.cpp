#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "engine/scc/occupations.h"
#include "engine/scc/result_writers.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using namespace testing_support;

namespace {

// A made-up electronic state of two atoms: an s atom (1 orbital) and an
// spd atom (9 orbitals), ten levels.
struct State {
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
      ev.push_back(-0.8 + 0.13 * k + 0.001 * k * k);
      qorb.push_back(0.05 * k + 0.1);
    }
    occ = {2, 2, 2, 1, 0.5, 0, 0, 0, 0, 0};
    qmat(1) = qorb[0];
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
  static void write_spectrum(const State& s) {
    outspec(s.nn, s.nmove, s.ndim, s.ind, s.lmax, s.izp, s.ev, s.occ, s.efermi, s.qmat, s.qorb, s.qtot);
  }

 private:
  TempWorkingDir dir_;
};

TEST_F(ResultWriters, SpectrumChargesAndTotal) {
  // A longer first call: each call starts its files anew.
  State bigger;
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
  chr.rewind();
  for (int h = 0; h < 5; ++h) read_line(chr);
  int atom = 0;
  double q = 0.0;
  ListReader(chr) >> atom >> q;
  chr.close();
  EXPECT_EQ(atom, 1);
  EXPECT_NEAR(q, 0.15, 5e-5);
}

// The writers test nothing: a population too wide for its F7.4 field
// fills the field with asterisks, the rest of the line stays as it is.
TEST_F(ResultWriters, PopulationTooWideForItsField) {
  State s;
  s.qmat(2) = 123.4;
  write_spectrum(s);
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
  s.occ = {2, 1.0000001, 1.0, 1e-3, 0, 0, 0, 0, 0, 0};
  outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
  const std::string evc = read_file("EVC.DAT");
  EXPECT_NE(evc.find(" NUMBER OF FILLED LEVELS:            2\n NUMBER OF HALF OCCUPIED STATES:            2\n"),
            std::string::npos);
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

// EVC.DAT and CHS.DAT line by line through the layout and list writers,
// as the writers made them before they formatted whole blocks.
std::string eigenvectors_by_lines(const State& s) {
  StringSink f;
  static const Layout title("(TR20,A)"), level("(TR1,A,I4,A,F15.8,A,TR4,F12.5,A)"), coefficient("(A,F8.5)");
  const char* labels[] = {"S   ", "Px  ", "Py  ", "Pz  ", "Dxx ", "Dxy ", "Dyy ", "Dyz ", "Dzz "};
  int filled = 0, half = 0;
  for (int k = 0; k < s.ndim; ++k) {
    if (s.occ[k] > 1.0)
      ++filled;
    else if (s.occ[k] > 0.0)
      ++half;
  }
  fmt_write(f, title, "THE ONE-ELECTRON EIGENVALUES AND EIGENVECTORS");
  list_write(f);
  list_write(f);
  list_write(f, "NUMBER OF FILLED LEVELS: ", filled);
  if (half > 0) list_write(f, "NUMBER OF HALF OCCUPIED STATES: ", half);
  list_write(f);
  list_write(f);
  for (int k = 1; k <= s.ndim; ++k) {
    fmt_write(f, level, "THE ", k, ". EIGENVALUE:", s.ev[k - 1], " H", s.ev[k - 1] * 27.21139907836914, " eV");
    list_write(f, "Atom No.   Atom Type");
    for (int a = 1; a <= s.nn; ++a) {
      list_write(f, "  ", a, "         ", s.izp(a));
      for (int mu = s.ind[a - 1] + 1; mu <= s.ind[a]; ++mu)
        fmt_write(f, coefficient, labels[mu - s.ind[a - 1] - 1], s.evec(mu, k));
    }
    list_write(f);
  }
  return f.str();
}

std::string state_charges_by_lines(const State& s) {
  static const Layout state("(A,I6,F10.5,A,F10.5)"), atom("(I4,F10.5)"), total("(A,F10.5)"), line("(A)");
  StringSink f;
  fmt_write(f, line, "# atomic charges per state");
  fmt_write(f, line, "");
  for (int k = 1; k <= s.ndim; ++k) {
    AtomValues pat;
    double qstate = 0.0;
    const std::span<const double> c(s.evec.col(k), std::size_t(s.ndim));
    const double p = pstate(s.ndim, c, c, s.smat, s.nn, s.ind, pat, qstate);
    fmt_write(f, line, "");
    fmt_write(f, state, "# state", k, s.ev[k - 1] * 27.211599349975586, " eV; p = ", p);
    for (int a = 1; a <= s.nn; ++a) fmt_write(f, atom, a, pat(a));
    fmt_write(f, total, "# q_state = ", qstate);
    fmt_write(f, line, "");
  }
  return f.str();
}

// A state of 30 levels on six atoms (s and spd), more than one block of
// levels, with coefficients that take every path of the fields: ties,
// -0.0, values that print as zero, too wide, non-finite (unless
// edge_values is false).
State large_state(bool edge_values = true) {
  State s;
  s.nn = 6;
  s.ind = {0, 1, 10, 11, 20, 21, 30};
  s.ndim = 30;
  for (int a = 1; a <= s.nn; ++a) s.izp(a) = a % 2 == 1 ? 1 : 2;
  s.ev.clear();
  s.qorb.clear();
  s.occ.assign(std::size_t(s.ndim), 0.0);
  s.evec = Mat<double>(s.ndim, s.ndim);
  s.smat = Mat<double>(s.ndim, s.ndim);
  for (int k = 1; k <= s.ndim; ++k) {
    s.ev.push_back(-1.1 + 0.071 * k);
    s.qorb.push_back(0.1);
    s.occ[std::size_t(k) - 1] = k < 12 ? 2.0 : (k == 12 ? 1.0 : 0.0);
    for (int mu = 1; mu <= s.ndim; ++mu) s.evec(mu, k) = std::cos(0.37 * mu * k + 0.1) * (k % 7 == 0 ? 3.0 : 0.6);
  }
  const double specials[] = {0.000005,
                             -0.000005,
                             0.125,
                             -0.0,
                             -0.000001,
                             10.0,
                             -9.999996,
                             99.5,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::infinity()};
  for (int i = 0; i < 10 && edge_values; ++i) s.evec(i + 2, 3 + i) = specials[i];
  for (int j = 1; j <= s.ndim; ++j)
    for (int i = 1; i <= s.ndim; ++i) s.smat(i, j) = i == j ? 1.0 : 0.01 / (i + j);
  return s;
}

// Sets TESK_THREADS for the life of the object.
class ThreadCount {
 public:
  explicit ThreadCount(int n) { ::setenv("TESK_THREADS", std::to_string(n).c_str(), 1); }
  ~ThreadCount() { ::unsetenv("TESK_THREADS"); }
};

TEST_F(ResultWriters, BlocksOfLevelsGiveTheBytesOfTheLineByLineWriters) {
  const State s = large_state();
  const std::string evc = eigenvectors_by_lines(s), chs = state_charges_by_lines(s);
  ASSERT_NE(evc.find("********"), std::string::npos);  // the fixture reaches the asterisks
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const ThreadCount count(threads);
    outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
    EXPECT_EQ(read_file("EVC.DAT"), evc);
    particip(s.ndim, s.evec, s.smat, s.ev, s.nn, s.ind, s.efermi);
    EXPECT_EQ(read_file("CHS.DAT"), chs);
  }
}

// The files of an iteration, as the charge loop hands them to its writer,
// are those of the writers called in turn.
// The files of an iteration of a transport run of state s (which they
// refer to).
IterationFiles transport_iteration_files(const State& s) {
  IterationFiles files;
  files.nn = s.nn;
  files.nmove = s.nmove;
  files.ind = s.ind;
  files.lmax = s.lmax;
  files.izp = s.izp;
  files.ev = s.ev;
  files.occ = s.occ;
  files.qorb = s.qorb;
  files.efermi = s.efermi;
  files.qtot = s.qtot;
  files.qmat = s.qmat;
  Mat<double> sc(s.ndim, s.ndim);
  overlap_product_matrix(s.smat, s.evec, s.ndim, std::min(12, s.ndim), sc);
  files.states = analyse_states(s.ndim, s.evec, sc, s.nn, s.ind);
  files.evec = &s.evec;
  return files;
}

// The files of an iteration, made by a fresh set of texts.
void write_iteration_files(const IterationFiles& files) {
  ResultTexts texts;
  iteration_texts(files, texts);
  texts.write();
}

const char* const iteration_file_names[] = {"PRT.DAT", "CHS.DAT", "SPE.DAT", "CHR.DAT", "REST.DAT", "EVC.DAT"};

// A set of texts filled again, as the charge loop does, after a larger or
// a smaller state: nothing of the earlier texts is left in the files.
TEST_F(ResultWriters, TextsFilledAgainAreThoseOfAFreshSet) {
  const State small, large = large_state();
  for (const auto& [before, after] : {std::pair{&large, &small}, std::pair{&small, &large}}) {
    write_iteration_files(transport_iteration_files(*after));
    std::vector<std::string> expected;
    for (const char* name : iteration_file_names) expected.push_back(read_file(name));
    ResultTexts texts;
    iteration_texts(transport_iteration_files(*before), texts);
    texts.write();
    iteration_texts(transport_iteration_files(*after), texts);
    texts.write();
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(read_file(iteration_file_names[k]), expected[k]) << iteration_file_names[k] << ", " << after->ndim;
  }
}

TEST_F(ResultWriters, IterationFilesAreThoseOfTheWriters) {
  const State s = large_state();
  particip(s.ndim, s.evec, s.smat, s.ev, s.nn, s.ind, s.efermi);
  write_spectrum(s);
  outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
  const char* names[] = {"PRT.DAT", "CHS.DAT", "SPE.DAT", "CHR.DAT", "REST.DAT", "EVC.DAT"};
  std::vector<std::string> expected;
  for (const char* name : names) {
    expected.push_back(read_file(name));
    std::filesystem::remove(name);
  }
  IterationFiles files = transport_iteration_files(s);
  write_iteration_files(files);
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(read_file(names[k]), expected[k]) << names[k];

  // Without the transport flag: only the spectrum, charges and total.
  for (const char* name : names) std::filesystem::remove(name);
  files.states.reset();
  files.evec = nullptr;
  write_iteration_files(files);
  for (const char* name : names)
    EXPECT_EQ(std::filesystem::exists(name), std::string_view(name) != "PRT.DAT" &&
                                                 std::string_view(name) != "CHS.DAT" &&
                                                 std::string_view(name) != "EVC.DAT")
        << name;
}

// A spectrum large enough to be analysed on all cores: every level as
// pstate_from_product gives it on its own.
TEST(ParticipationAnalysis, LargeSpectrumLevelByLevel) {
  const int nn = 150, ndim = 600;
  std::vector<int> ind(nn + 1);
  for (int a = 0; a <= nn; ++a) ind[std::size_t(a)] = 4 * a;
  Mat<double> evec(ndim, ndim), sc(ndim, ndim);
  for (int k = 1; k <= ndim; ++k)
    for (int mu = 1; mu <= ndim; ++mu) {
      evec(mu, k) = std::sin(0.37 * mu * k + 0.1) / std::sqrt(double(ndim));
      sc(mu, k) = std::cos(0.11 * mu + 0.23 * k) / std::sqrt(double(ndim));
    }
  const StateAnalysis states = analyse_states(ndim, evec, sc, nn, ind);
  for (int k = 1; k <= ndim; ++k) {
    AtomValues pat;
    double qstate = 0.0;
    const double p =
        pstate_from_product({evec.col(k), std::size_t(ndim)}, {sc.col(k), std::size_t(ndim)}, nn, ind, pat, qstate);
    ASSERT_EQ(states.p[std::size_t(k) - 1], p) << "level " << k;
    ASSERT_EQ(states.qstate[std::size_t(k) - 1], qstate) << "level " << k;
    for (int a = 1; a <= nn; ++a) ASSERT_EQ(states.populations(k)[a - 1], pat(a)) << "level " << k << ", atom " << a;
  }
}

// The shared product gives the Mulliken populations of the product formed
// for them alone, to the bit, whatever the split.
TEST(MullikenProducts, SharedProductGivesTheSamePopulations) {
  const State s = large_state(false);
  const double occtol = 1e-15;
  AtomValues q1, q2;
  std::vector<double> qorb1(std::size_t(s.ndim)), qorb2(std::size_t(s.ndim));
  double qtot1 = 0.0, qtot2 = 0.0;
  mulliken(s.nn, s.izp, q1, qorb1, qtot1, s.ndim, occtol, s.occ, s.evec, s.smat, s.lmax, s.ind);
  Mat<double> sc(s.ndim, s.ndim);
  overlap_product_matrix(s.smat, s.evec, s.ndim, occupied_levels(s.ndim, s.occ, occtol), sc);
  mulliken_from_products(s.nn, s.izp, q2, qorb2, qtot2, s.ndim, occtol, s.occ, s.evec, sc, s.lmax, s.ind);
  EXPECT_EQ(qorb1, qorb2);
  EXPECT_EQ(qtot1, qtot2);
  for (int a = 1; a <= s.nn; ++a) EXPECT_EQ(q1(a), q2(a)) << a;
}

// A file that cannot be written ends the writer with the text layer's
// error naming it; the earlier file stays whole.
TEST_F(ResultWriters, FailedRewriteKeepsTheEarlierFile) {
  const State s;
  outeigenvectors(s.evec, s.ev, s.occ, s.ind, s.nn, s.izp);
  const std::string before = read_file("EVC.DAT");
  std::filesystem::create_directory("EVC.DAT.tmp");  // the rewrite cannot be made beside it
  State changed = s;
  changed.ev[0] = -3.0;
  try {
    outeigenvectors(changed.evec, changed.ev, changed.occ, changed.ind, changed.nn, changed.izp);
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), "EVC.DAT");
    EXPECT_NE(std::string(e.what()).find("cannot write file"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file("EVC.DAT"), before);
}

TEST(Pstate, ParticipationRatio) {
  // Ten s atoms with an orthonormal basis.
  const int nn = 10;
  std::vector<int> ind(nn + 1);
  for (int i = 0; i <= nn; ++i) ind[i] = i;
  Mat<double> s(nn, nn);
  for (int i = 1; i <= nn; ++i) s(i, i) = 1.0;
  struct Case {
    const char* what;
    std::vector<double> c;
    double p, qstate;
  };
  const double spread = 1.0 / std::sqrt(10.0);
  const std::vector<Case> cases = {
      {"on one atom", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0.1, 1.0},
      {"evenly on all atoms", std::vector<double>(nn, spread), 1.0, 1.0},
      {"evenly on two atoms", {std::sqrt(0.5), 0, 0, 0, 0, 0, 0, 0, 0, -std::sqrt(0.5)}, 0.2, 1.0},
      {"no state", std::vector<double>(nn, 0.0), -0.01, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtomValues pat;
    double qstate = -1.0;
    EXPECT_NEAR(pstate(nn, c.c, c.c, s, nn, ind, pat, qstate), c.p, 1e-15);
    EXPECT_NEAR(qstate, c.qstate, 1e-15);
    EXPECT_NEAR(pat(1), c.c[0] * c.c[0], 1e-15);
  }

  // With an overlap the populations are the Mulliken ones: a bonding
  // combination of two orbitals with overlap 0.4 splits evenly.
  Mat<double> s2(2, 2);
  s2(1, 1) = s2(2, 2) = 1.0;
  s2(1, 2) = s2(2, 1) = 0.4;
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
  outchr(s.nn, s.nmove, s.ind, s.lmax, s.izp, s.qmat, s.qorb, s.qtot);
  expect_golden(read_file("CHR.DAT"), "writers/CHR.DAT.outchr");
  outeglcao(s.nn, s.nmove, s.ndim, s.ind, s.lmax, s.izp, s.ev, s.occ, s.efermi, s.qmat, s.qorb, s.qtot);
  expect_golden(read_file("eglcao.out"), "writers/eglcao.out");
  Mat<double> a(3, 3);
  a(1, 1) = 1.5;
  a(2, 1) = 1e-13;  // within 1e-12 of zero: left out
  a(3, 1) = -2.25;
  a(3, 2) = 2e-12;
  a(1, 3) = 7.0;  // upper triangle: never written
  StringSink out;
  outmat(3, a, out);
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
  EXPECT_EQ(head.size(), text.size() + 4 + 3 + 4);
  Record hash = mat.read();
  EXPECT_EQ(hash.size(), 1u);
  const std::vector<std::array<double, 3>> elements = {{1, 1, 1.5}, {3, 1, -2.25}, {3, 2, 2e-12}};
  for (const auto& e : elements) {
    Record r = mat.read();
    EXPECT_EQ(r.i32(), e[0]);
    EXPECT_EQ(r.i32(), e[1]);
    EXPECT_EQ(r.f64(), e[2]);
    EXPECT_EQ(r.remaining(), 0u);
  }
  Record none;
  EXPECT_FALSE(mat.read(none));
  mat.close();
  const std::string bytes = read_file("MAT.BIN");
  EXPECT_EQ(bytes.substr(4, text.size()), text);
  EXPECT_EQ(bytes.substr(4 + text.size() + 4, 3), " x ");
}

}  // namespace

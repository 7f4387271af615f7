// The per-evaluation inputs of the energy routine: the ModeControlLine, the
// mode list, the mode files ev.out and es.out, and the stops on missing
// files, both alone and through eglcao.
#include <gtest/gtest.h>

#include "common/text/text_error.h"
#include "engine/evaluation_inputs.h"
#include "engine/test_eglcao_setup.h"
#include "support/stop_message.h"
#include "tesk/eglcao.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

using namespace eglcao_test;

namespace {

// Each test gets its own GlobalTablesGuard and WorkingDirectory; the mode files, MODES.DEF and
// LAYER.DEF that the tests write go into wd_.
class EvaluationInputs : public ::testing::Test {
 protected:
  GlobalTablesGuard guard_;
  WorkingDirectory wd_;
};

// The modes count is 3 * nmove, so 6 here. With lmodes T, a selmodes of 4 is kept. With lmodes F,
// the 50 is still shown as read but comes back as 6. Commas work as separators, and text after the
// fourth field is ignored.
TEST_F(EvaluationInputs, ControlLineShowsSelmodesAsReadAndBoundsIt) {
  struct Case {
    const char* line;
    int nmove;
    const char* shown;
    bool lmodes;
    int selmodes;
    double dampl;
    bool lload;
  };
  const Case cases[] = {
      {"T 4 0.05 F", 2, " modes=           6selmodes=           4\n", true, 4, 0.05, false},
      {"F, 50, 0.01, T  extra", 2, " modes=           6selmodes=          50\n", false, 6, 0.01, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StringSource in(std::string(c.line) + "\nnext line\n");
    StringSink out;
    const ModeControl mc = read_mode_control(c.nmove, in, out);
    EXPECT_EQ(out.str(), c.shown);
    EXPECT_EQ(mc.lmodes, c.lmodes);
    EXPECT_EQ(mc.selmodes, c.selmodes);
    EXPECT_EQ(mc.dampl, c.dampl);
    EXPECT_EQ(mc.lload, c.lload);
    // Only the control line is consumed, so "next line" is left for the caller.
    EXPECT_EQ(in.line_number(), 1);  // one line consumed
  }
}

TEST_F(EvaluationInputs, NegativeSelmodesIsRefusedAfterTheModesLine) {
  StringSource in("F -3 0.0 F\n");
  StringSink out;
  // The stop comes after the modes line has been written, so out keeps that line (3 modes for one
  // moveable atom).
  EXPECT_EQ(testing_support::stop_message([&] { read_mode_control(1, in, out); }),
            "ERROR ModeControlLine: number of selected modes -3 below 0\n");
  EXPECT_EQ(out.str(), " modes=           3selmodes=          -3\n");
}

TEST_F(EvaluationInputs, ModeFilesGiveEnergiesAndVectors) {
  // Two moveable atoms, six modes; the first line is not all zeros.
  write_mode_files(wd_.path(), 2);
  // A default ModeControl takes all 3 * 2 modes in file order, each with degeneracy 1. The
  // expected values are the ones write_mode_files puts in ev.out and es.out.
  const ModeData md = read_modes(ModeControl{}, 2);
  ASSERT_EQ(md.modes, 6);
  for (int m = 1; m <= 6; ++m) {
    EXPECT_EQ(md.modind[std::size_t(m) - 1], m);
    EXPECT_EQ(md.deg[std::size_t(m) - 1], 1);
    EXPECT_NEAR(md.freq[std::size_t(m) - 1], 100.0 * m * 4.5562088e-06, 1e-18);
    for (int a = 1; a <= 2; ++a) {
      EXPECT_NEAR(md.dx(m, a), 0.1 * m, 1e-15);
      EXPECT_NEAR(md.dy(m, a), -0.01 * a, 1e-15);
      EXPECT_NEAR(md.dz(m, a), 0.02 * (m + a), 1e-15);
    }
  }
  EXPECT_FALSE(md.diagflag);
}

TEST_F(EvaluationInputs, ModeListFromModesDef) {
  write_mode_files(wd_.path(), 2);
  // Each line holds a mode index, then its degeneracy, then a third field. Words after these are
  // ignored.
  wd_.write("MODES.DEF", "5 2 1\n3 1 0 more\n6 4 0\n");
  ModeControl mc;
  mc.lmodes = true;
  mc.selmodes = 2;
  const ModeData md = read_modes(mc, 2);
  EXPECT_EQ(md.modind[0], 5);
  EXPECT_EQ(md.deg[0], 2);
  EXPECT_EQ(md.modind[1], 3);
  EXPECT_EQ(md.deg[1], 1);
  // With selmodes 2, only two lines are read, so the third slot keeps its zero.
  EXPECT_EQ(md.modind[2], 0);  // lines after selmodes are not read
}

// Only the first triple of es.out decides the diagonal coupling model.
TEST_F(EvaluationInputs, DiagonalModelFollowsTheFirstVectorAlone) {
  struct Case {
    const char* name;
    const char* first_line;
    bool diagflag;
  };
  // Negative zeros compare equal to zero, so they count as a zero vector. A 1e-300 component is
  // non-zero and turns the diagonal model off. The fourth number and later lines have no effect.
  const Case cases[] = {
      {"zeros", "0.0 0.0 0.0 1.0", true},
      {"negative zeros", "-0.0 -0.0 -0.0 1.0", true},
      {"one tiny component", "0.0 1e-300 0.0 0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wd_.write("ev.out", "10.0\n20.0\n30.0\n");
    wd_.write("es.out", std::string(c.first_line) + "\n0.5 0.5 0.5 0\n0.7 0.1 0.2 0\n");
    EXPECT_EQ(read_modes(ModeControl{}, 1).diagflag, c.diagflag);
  }
}

TEST_F(EvaluationInputs, NoMoveableAtomsReadsNothingButNeedsTheFiles) {
  // The files are empty but present: with no moveable atoms nothing is read from them, and the
  // test expects no stop.
  wd_.write("ev.out", "");
  wd_.write("es.out", "");
  const ModeData md = read_modes(ModeControl{}, 0);
  EXPECT_EQ(md.modes, 0);
  EXPECT_FALSE(md.diagflag);
}

// Without moveable atoms nothing is read from the mode files, but they
// must still exist.
TEST_F(EvaluationInputs, MissingFilesStopWithTheirMessages) {
  struct Case {
    const char* present;
    bool lmodes;
    int nmove;
    const char* message;
  };
  // Checks run in a fixed order: ev.out, then es.out, then MODES.DEF, which is needed only when
  // lmodes is set. The nmove 0 rows stop on the same missing files.
  const Case cases[] = {
      {"", false, 1, "ERROR file ev.out not found\n"},
      {"ev.out", false, 1, "ERROR file es.out not found\n"},
      {"ev.out es.out", true, 1, "ERROR file MODES.DEF not found\n"},
      {"", false, 0, "ERROR file ev.out not found\n"},
      {"ev.out", false, 0, "ERROR file es.out not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SCOPED_TRACE(c.nmove);
    // Files left by the previous case are removed, so each case sees only the files it lists.
    for (const char* f : {"ev.out", "es.out", "MODES.DEF"}) std::filesystem::remove(wd_.path() / f);
    const std::string present = c.present;
    if (present.find("ev.out") != std::string::npos) wd_.write("ev.out", "1.0\n2.0\n3.0\n");
    if (present.find("es.out") != std::string::npos) wd_.write("es.out", "1 0 0 0\n0 1 0 0\n0 0 1 0\n");
    ModeControl mc;
    mc.lmodes = c.lmodes;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(read_modes(mc, c.nmove), ProgramStop);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

// Through eglcao: IND.DAT only with the transport flag, and a missing
// LAYER.DEF stops after the lines of the earlier steps.
class EglcaoInputs : public EvaluationInputs {
 protected:
  // All seven atoms are moveable and get mode files. LAYER.DEF is left to each test.
  void SetUp() override {
    load_tables();
    tables::setup::box.periodic = false;
    x_ = install(molecule(), 7);
    write_mode_files(wd_.path(), 7, true);
  }
  // One evaluation without self-consistency; its standard output is added
  // to out_.
  void run(bool transport) {
    StringSource in("F 0 0.0 F\n");
    double etot = 0, ebs = 0;
    Coordinates gr;
    int niter = 0;
    AtomValues q = neutral_charges(7);
    const FArray<double, cap::max_types> xm;
    // The return value is not checked here; 21 is the coordinate count, 3 * 7.
    eglcao(21, 0.0, 0.0, x_, -1.0, true, etot, ebs, gr, niter, transport, false, q, xm, *ws_, in, out_);
  }
  Coordinates x_;
  std::unique_ptr<EnergyWorkspace> ws_ = std::make_unique<EnergyWorkspace>();
  StringSink out_;
};

TEST_F(EglcaoInputs, IndDatOnlyWithTheTransportFlag) {
  wd_.write("LAYER.DEF", cluster_layer(7));
  // IND.DAT is written beforehand, so the first run can show it leaves the file untouched.
  wd_.write("IND.DAT", "earlier\n");
  run(false);
  EXPECT_EQ(wd_.read("IND.DAT"), "earlier\n");
  EXPECT_FALSE(wd_.exists("EVC.DAT"));
  run(true);
  EXPECT_EQ(wd_.read("IND.DAT").substr(0, 15), "# atomic basis\n");
  EXPECT_TRUE(wd_.exists("EVC.DAT"));
  EXPECT_TRUE(wd_.exists("PRT.DAT"));
}

TEST_F(EglcaoInputs, MissingLayerDefStopsAfterTheMatrixDimension) {
  EXPECT_EQ(testing_support::stop_message([this] { run(false); }), "ERROR file LAYER.DEF not found\n");
  // The modes line (21 = 3 * 7 moveable atoms) and the matrix dimension 18 are printed before
  // LAYER.DEF is opened.
  EXPECT_EQ(out_.str(), " modes=          21selmodes=           0\n Matrix dimension=          18\n");
}

}  // namespace

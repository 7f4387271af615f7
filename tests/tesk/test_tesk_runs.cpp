// End-to-end runs of the tesk program on methane with the synthetic pair
// files: single points, relaxations and molecular dynamics from standard
// input, with the energy lines, ENERGY.DAT, structure files and the
// optimiser's restart file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "engine/coupling/coupling_files.h"
#include "support/test_support.h"

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {
// Coupling matrices by finite differences for the nine vibrations of
// methane listed in MODES.DEF (modes 7 to 15 of vibrel; the first six are
// its translations and rotations).
const char* const mode_control = "T 9 0.01 F\n";

// mode_answers: the constraint lines of mode 5.
std::string dialogue(const std::string& mode_line, const std::string& structure = "methane.xyz",
                     const std::string& mode_answers = "") {
  return mode_line + "\n'" + structure + "'\n0.0\n5\n" + mode_answers +
         "'out'\n2 1\n'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";
}

// Run lines followed by one ModeControlLine per evaluated step.
std::string run_lines(const std::string& run_line, int evaluations) {
  std::string s = run_line + "\n";
  for (int k = 0; k < evaluations; ++k) s += mode_control;
  return s;
}

struct EnergyLine {
  int run, step, niter;
  double etot, ebs, dxmax, fmax;
};

// The energy lines of a text (lines of the form "   1     2/  5   ...").
std::vector<EnergyLine> energy_lines(const std::string& text) {
  std::vector<EnergyLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() != 77 || line[11] != '/') continue;
    EnergyLine e{};
    e.run = std::stoi(line.substr(1, 4));
    e.step = std::stoi(line.substr(6, 5));
    e.niter = std::stoi(line.substr(12, 3));
    e.etot = std::stod(line.substr(16, 14));
    e.ebs = std::stod(line.substr(31, 14));
    e.dxmax = std::stod(line.substr(46, 15));
    e.fmax = std::stod(line.substr(62, 15));
    lines.push_back(e);
  }
  return lines;
}

class TeskRun : public ::testing::Test {
 protected:
  void SetUp() override { copy_methane_run(dir.path()); }
  RunResult tesk(const std::string& input) {
    return run_program(TESK_BINARY, "", input, dir.path(), {{"-TAVRIK_DIR", ""}});
  }
  TempDir dir;
};

const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

TEST_F(TeskRun, SinglePointGolden) {
  const RunResult r = tesk(dialogue("6 1e-4 T 1e-7 F") + run_lines("1.0 300 0 0 10", 1));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, banner));
  const auto lines = energy_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].run, 1);
  EXPECT_EQ(lines[0].step, 1);
  EXPECT_EQ(read_file(dir / "ENERGY.DAT").size(), 78u);
  // Nothing moves in a single point: the structure is the input's, written
  // back with the conversion constants of reading and writing.
  expect_golden(read_file(dir / "out0001"), "tesk_runs/single_point.out0001");
  expect_golden_numeric(testing_support::without_run_time(r.out), "tesk_runs/single_point.stdout", 1e-9, 1e-10);
  // The weights of the nine vibrations and their selection in MODES.DEF's
  // order; the matrix files of the nine modes and the two tables.
  expect_golden_numeric(read_file(dir / "COUPLING.DAT"), "tesk_runs/single_point.COUPLING.DAT", 1e-4, 1e-9);
  expect_golden_numeric(read_file(dir / "SELMODES.DAT"), "tesk_runs/single_point.SELMODES.DAT", 1e-4, 1e-9);
  // Per orbital of the eight one line (its values depend on the choice of
  // eigenvectors within the degenerate levels of methane).
  for (const char* table : {"COUPL/COUPLDMO.DAT", "COUPL/COUPLMO.DAT"}) {
    const std::string t = read_file(dir / table);
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 8) << table;
  }
  for (int m = 7; m <= 15; ++m) EXPECT_TRUE(fs::exists(dir / couplmat_name(m))) << m;
}

// A result file of the charge loop that cannot be written ends the run
// with the text layer's error naming it (status 2), also now that the
// files are written while the next iteration computes.
TEST_F(TeskRun, UnwritableResultFileEndsTheRun) {
  for (const char* name : {"SPE.DAT", "REST.DAT"}) {
    SCOPED_TRACE(name);
    fs::remove(dir / name);
    fs::create_directory(dir / name);
    const RunResult r = tesk(dialogue("6 1e-4 T 1e-7 F") + run_lines("1.0 300 0 0 10", 1));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string(name) + ": is a directory, not a file"), std::string::npos) << r.err;
    fs::remove(dir / name);
  }
}

// The mixing log on a full disk (a link to /dev/full, written in place):
// the failure shows when the mixing step closes its files, and ends the run
// as for any file that cannot be written (status 2, one line naming it),
// never with an abort.
TEST_F(TeskRun, MixingLogOnAFullDiskEndsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", dir / "BROYD01");
  const RunResult r = tesk(dialogue("6 1e-4 T 1e-7 F") + run_lines("1.0 300 0 0 10", 1));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tesk: BROYD01: cannot write file (No space left on device)\n");
}

// The coupling tables and the weights of the modes are replaced by a rename
// alone: a run that cannot open a table's temporary file (a directory has
// taken its name) ends naming the table and leaves the earlier one whole.
TEST_F(TeskRun, CouplingTablesStayWholeWhenTheirRewriteFails) {
  const std::string input = dialogue("6 1e-4 T 1e-7 F") + run_lines("1.0 300 0 0 10", 1);
  const RunResult whole = tesk(input);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const std::string table : {"COUPL/COUPLDMO.DAT", "COUPL/COUPLMO.DAT", "COUPLING.DAT", "SELMODES.DAT"}) {
    SCOPED_TRACE(table);
    write_file(dir / table, "earlier\n");
    fs::create_directory(dir / (table + ".tmp"));
    const RunResult r = tesk(input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tesk: " + table + ": cannot write file (Is a directory)\n");
    EXPECT_EQ(read_file(dir / table), "earlier\n");
    fs::remove(dir / (table + ".tmp"));
  }
}

TEST_F(TeskRun, NegativeMaxrunMakesOneStepWithoutEvaluation) {
  const RunResult r = tesk(dialogue("3 1e-4 T 1e-7 F") + "1.0 300 0 0 -1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(energy_lines(r.out).empty());
  EXPECT_FALSE(fs::exists(dir / "ENERGY.DAT"));
  EXPECT_TRUE(fs::exists(dir / "out0001"));
  EXPECT_TRUE(ends_with(r.out, banner));
}

TEST_F(TeskRun, ConjugateGradientRelaxationConverges) {
  const RunResult r = tesk(dialogue("4 1e-4 T 1e-8 F") + run_lines("1.0 300 0 0 60", 60));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = energy_lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  ASSERT_LT(lines.size(), 60u) << "did not converge";
  EXPECT_LT(lines.back().fmax, 1e-4);
  EXPECT_LT(lines.back().etot, lines.front().etot);
  EXPECT_FALSE(fs::exists(dir / "cgrad"));  // removed on convergence
  EXPECT_TRUE(fs::exists(dir / "cgrlog"));
  // ENERGY.DAT holds the same lines as standard output.
  EXPECT_EQ(energy_lines(read_file(dir / "ENERGY.DAT")).size(), lines.size());
}

TEST_F(TeskRun, SteepestDescentLowersTheEnergy) {
  const RunResult r = tesk(dialogue("3 1e-6 T 1e-9 F") + run_lines("20.0 300 0 0 3", 3));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = energy_lines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[k].step, k + 1);
  EXPECT_LT(lines[1].etot, lines[0].etot);
  EXPECT_LT(lines[2].etot, lines[1].etot);
  EXPECT_GT(lines[2].dxmax, 0.0);
  EXPECT_TRUE(ends_with(r.out, banner));
}

TEST_F(TeskRun, ConstrainedRelaxationHoldsTheConstrainedAtom) {
  // By symmetry the force on hydrogen 2 points along its bond (1,1,1); with
  // that direction constrained it stays while hydrogens 3 to 5 move.
  const RunResult r = tesk(dialogue("5 1e-6 T 1e-9 F", "methane.xyz", "1\n2 1 1 1\n") + run_lines("1.0 300 0 0 1", 1));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(energy_lines(r.out).size(), 1u);
  const std::string moved = read_file(dir / "out0001");
  EXPECT_NE(moved.find("\n   2   2     0.630000     0.630000     0.630000\n"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("\n   3   2    -0.630000    -0.630000     0.630000\n"), std::string::npos) << moved;
  EXPECT_TRUE(fs::exists(dir / "cgrad"));  // unconverged: kept for a later execution
}

TEST_F(TeskRun, UnconvergedRelaxationContinuesInALaterExecution) {
  // Uninterrupted: six evaluations.
  const RunResult whole = tesk(dialogue("4 1e-6 T 1e-9 F") + run_lines("1.0 300 0 0 6", 6));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto all = energy_lines(whole.out);
  ASSERT_EQ(all.size(), 6u);
  fs::remove(dir / "cgrad");
  fs::remove(dir / "cgrlog");

  // Interrupted after three, continued from the last structure file.
  const RunResult first = tesk(dialogue("4 1e-6 T 1e-9 F") + run_lines("1.0 300 0 0 3", 3));
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(fs::exists(dir / "cgrad"));
  fs::copy_file(dir / "out0001", dir / "restart.xyz");
  const RunResult second = tesk(dialogue("4 1e-6 T 1e-9 F", "restart.xyz") + run_lines("1.0 300 0 0 3", 3));
  ASSERT_EQ(second.status, 0) << second.err;
  const auto cont = energy_lines(second.out);
  ASSERT_EQ(cont.size(), 3u);
  // The structure file keeps six decimals of Angstrom, so the continued
  // line search agrees to about 1e-6 in the energy.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cont[k].etot, all[k + 3].etot, 1e-5) << "step " << k + 4;
}

// Values that cannot be integrated end the program with a message naming
// them, and no structure file is written from them.
TEST_F(TeskRun, DynamicsOnValuesThatCannotBeIntegratedEndsWithAMessage) {
  struct Case {
    const char* what;
    std::string run_line;
    std::string file, text;  // a file written into the working directory first
    std::string message;     // on standard error (exit status 2) or, for the program's own stop, on standard output
    int status;
  };
  const Case cases[] = {
      {"bath temperature NaN", "1.0 NaN 0 0 2", "", "", "standard input, line 11: expected a real number, read 'NaN'",
       2},
      {"time step Inf", "Inf 300 0 0 2", "", "", "standard input, line 11: expected a real number, read 'Inf'", 2},
      {"velocity Inf", "1.0 300 0 0 2", "VELOCITY.0", "0 0 0\n0 Inf 0\n0 0 0\n0 0 0\n0 0 0\n",
       "VELOCITY.0, line 2: expected a real number, read 'Inf'", 2},
      {"wavenumber NaN in ev.out", "1.0 300 0 0 2", "ev.out", "NaN\n", "ev.out, line 1: expected a real number", 2},
      {"time step 1e200", "1e200 300 0 0 2", "", "", " run 1: atom 1 moved to ", 1},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "out0001");
    fs::remove(dir / "VELOCITY.0");
    copy_data("methane/ev.out", dir.path());
    if (!c.file.empty()) write_file(dir / c.file, c.text);
    const RunResult r = tesk(dialogue("2 1e-4 T 1e-8 F") + run_lines(c.run_line, 2));
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE((c.status == 1 ? r.out : r.err).find(c.message), std::string::npos) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("TESK ENDED"), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists(dir / "out0001")) << c.what;
  }
}

TEST_F(TeskRun, MolecularDynamicsRunLinesAreNumbered) {
  const RunResult r = tesk(dialogue("1 1e-4 T 1e-8 F") + run_lines("2.0 300 0 0 2", 2) + run_lines("2.0 300 0 0 2", 2));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = energy_lines(read_file(dir / "ENERGY.DAT"));
  ASSERT_EQ(lines.size(), 4u);
  const int expected[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lines[k].run, expected[k][0]);
    EXPECT_EQ(lines[k].step, expected[k][1]);
  }
  EXPECT_TRUE(fs::exists(dir / "out0001"));
  EXPECT_TRUE(fs::exists(dir / "out0002"));
  EXPECT_TRUE(ends_with(r.out, banner));
}

TEST_F(TeskRun, FixedSeedsRepeatTheDynamics) {
  const std::string input = dialogue("1 1e-4 T 1e-8 F") + run_lines("5.0 300 0 0 3", 3);
  const RunResult a = tesk(input);
  const std::string first = read_file(dir / "out0001");
  const RunResult b = tesk(input);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(first, read_file(dir / "out0001"));
  // The first energy line of an execution replaces what ENERGY.DAT held.
  EXPECT_EQ(energy_lines(read_file(dir / "ENERGY.DAT")).size(), 3u);
}

// A relaxation killed between two steps (once it has consumed its input
// and waits for the next evaluation's line) has written out everything a
// later execution reads back: started again from its last structure file,
// it continues the same line search from cgrad and ends where the
// uninterrupted relaxation ends.
TEST_F(TeskRun, KilledRelaxationContinuesFromCgradToTheSameMinimum) {
  if (!can_watch_blocked_reads()) GTEST_SKIP() << "no /proc/<pid>/syscall to see the program wait for input";
  const std::string mode = "4 1e-4 T 1e-8 F";
  const RunResult whole = tesk(dialogue(mode) + run_lines("1.0 300 0 0 60", 60));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto all = energy_lines(whole.out);
  ASSERT_LT(all.size(), 60u) << "did not converge";
  const std::string minimum = read_file(dir / "out0001");
  fs::remove(dir / "cgrlog");

  for (const int done : {1, 4}) {
    SCOPED_TRACE("killed after step " + std::to_string(done));
    ASSERT_GT(all.size(), std::size_t(done) + 2);
    const RunResult killed = run_program_killed_when_input_is_spent(
        TESK_BINARY, "", dialogue(mode) + run_lines("1.0 300 0 0 60", done), dir.path(), {{"-TAVRIK_DIR", ""}});
    ASSERT_EQ(killed.status, -1) << killed.out << killed.err;
    ASSERT_EQ(energy_lines(killed.out).size(), std::size_t(done));
    // Every file was written out whole before the wait: no rewrite is
    // left pending beside its file.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    ASSERT_TRUE(fs::exists(dir / "cgrad"));

    fs::copy_file(dir / "out0001", dir / "restart.xyz", fs::copy_options::overwrite_existing);
    const RunResult rest = tesk(dialogue(mode, "restart.xyz") + run_lines("1.0 300 0 0 60", 60));
    ASSERT_EQ(rest.status, 0) << rest.err;
    const auto cont = energy_lines(rest.out);
    ASSERT_GE(cont.size(), 3u);
    // The same line search: the next points are the uninterrupted run's
    // (to the six decimals of Angstrom of the structure file).
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(cont[k].etot, all[k + done].etot, 1e-5) << "step " << k + done + 1;
    EXPECT_LT(cont.back().fmax, 1e-4);
    EXPECT_NEAR(cont.back().etot, all.back().etot, 1e-6);
    EXPECT_EQ(compare_numeric_text(read_file(dir / "out0001"), minimum, 0.0, 2e-4), "");
    EXPECT_FALSE(fs::exists(dir / "cgrad"));  // converged: removed
    fs::remove(dir / "cgrlog");
  }
}

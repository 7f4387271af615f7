// Failures met inside an energy evaluation of tesk, run as the real program
// on a single point of methane: the bias potential, the occupations, the
// coupling stage with its displaced geometries, and the result writers.
// (Short or damaged definition files: test_bad_input.cpp.) Each either stops the program with its message (exit
// status 1), reports and goes on to the normal end (status 0), reports and
// goes on to an end that counts the errors reported (status 1), or is an
// error of the text layer (one line on standard error, status 2).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";

// The end of a run whose evaluations skipped `n` transport calls.
std::string closing(int n) { return "  \n ***** TESK ENDED WITH " + std::to_string(n) + " ERROR(S) REPORTED *****\n"; }
std::string closing_error(int n) {
  return "tesk: " + std::to_string(n) +
         " energy evaluation(s) skipped the transport call (a coupling file to load was not found); current/ and "
         "POWER/ do not hold their results\n";
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Line k (counted from 1) of a text file in `dir` replaced by `text`.
void replace_line(const fs::path& file, int k, const std::string& text) {
  std::istringstream in(read_file(file));
  std::string out, line;
  for (int n = 1; std::getline(in, line); ++n) out += (n == k ? text : line) + "\n";
  write_file(file, out);
}

// LAYER.DEF of methane with line k replaced, for each pair {k, text}.
std::function<void(const fs::path&)> layer_lines(std::vector<std::pair<int, std::string>> lines) {
  return [lines](const fs::path& dir) {
    for (const auto& [k, text] : lines) replace_line(dir / "LAYER.DEF", k, text);
  };
}

enum class Outcome {
  stop,        // the program's own stop for an error: message on standard output, status 1, no end banner
  goes_on,     // a report on standard output, then the normal end
  reported,    // a report, the run goes on to its end, which counts the errors reported: status 1
  text_error,  // one line on standard error, status 2
};

}  // namespace

TEST(EvaluationStageStops, EachFailureWithItsMessageAndStatus) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string control;  // the ModeControlLine of the evaluation
    std::string message;  // on standard output (stop, goes_on) or standard error
    Outcome outcome;
    std::string nel = "0.0";
    std::vector<std::string> absent = {};  // files that the run must not leave
    std::string err = "";                  // standard error of a run that goes on
    int skipped = 0;                       // transport calls skipped (reported)
    std::string mode_line = "6 1e-4 T 1e-7 F";
    std::string run_line = "1.0 300 0 0 10";
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      // Loading coupling matrices: the evaluation's energy is final, the
      // selection and the transport call are skipped, the run goes on and
      // its end counts the evaluations that did so.
      {"matrix file of a MODES.DEF mode missing",
       nothing,
       "T 1 0.01 T",
       " Load coupling matrices\n ERROR: Coupling for mode 0007 was not found\n",
       Outcome::reported,
       "0.0",
       {"COUPLING.DAT", "SELMODES.DAT", "current"},
       "ERROR: Coupling for mode 0007 was not found\n" + closing_error(1),
       1},
      {"matrix file missing without MODES.DEF",
       nothing,
       "F 0 0.01 T",
       " Load coupling matrices\n ERROR: Coupling for mode 0001 was not found\n",
       Outcome::reported,
       "0.0",
       {"COUPLING.DAT", "current"},
       "ERROR: Coupling for mode 0001 was not found\n" + closing_error(1),
       1},
      // Two steps of steepest descent: each evaluation reports its own.
      {"matrix file missing in both steps of a relaxation",
       nothing,
       "F 0 0.01 T\nF 0 0.01 T",
       " Load coupling matrices\n ERROR: Coupling for mode 0001 was not found\n",
       Outcome::reported,
       "0.0",
       {"COUPLING.DAT", "current"},
       "ERROR: Coupling for mode 0001 was not found\nERROR: Coupling for mode 0001 was not found\n" + closing_error(2),
       2,
       "3 1e-4 T 1e-7 F",
       "0.01 300 0 0 2"},
      // Mode 7 moves hydrogen 2 onto hydrogen 3: the displaced overlap has
      // two equal rows and its eigenproblem fails.
      {"displaced geometry with a singular overlap",
       [](const fs::path& dir) {
         write_file(dir / "MODES.DEF", "7 1 0\n");
         const double d = -2.0 * 0.63 / 0.529177;  // Bohr
         char line[120];
         std::snprintf(line, sizeof line, "%20.12f%20.12f%20.12f%20.12f", d, d, 0.0, 0.0);
         for (int a = 1; a <= 5; ++a) replace_line(dir / "es.out", 30 + a, a == 2 ? line : "0 0 0 0");
       },
       "T 1 1.0 F", " SCC for displaced system along mode           7\n  ewevge: ier =", Outcome::stop},
      {"directory COUPL cannot be made", [](const fs::path& dir) { write_file(dir / "COUPL", ""); }, "T 1 0.01 F",
       "tesk: COUPL/COUPLMAT0007.DAT: cannot open file (Not a directory)", Outcome::text_error},
      // Occupations: 17 electrons for 8 orbitals.
      {"more electrons than two per orbital", nothing, "T 0 0.01 F",
       "nel =  17.000> ndim =    8\n too many electrons\n", Outcome::stop, "9.0"},
      // Bias potential: contacts of hydrogens 2-3 and 4-5, whose first atoms
      // share y = 0.63 Angstrom, with the field along y.
      {"contacts touch along the field", layer_lines({{4, "2 3 3"}, {5, "4 5 5"}, {6, "1 1"}, {10, "0.5"}, {11, "2"}}),
       "T 0 0.01 F", " ERROR: the contacts touch in the direction of the field\n", Outcome::stop},
      {"three contacts",
       [](const fs::path& dir) {
         replace_line(dir / "LAYER.DEF", 3, "3");
         replace_line(dir / "LAYER.DEF", 5, "0 0 0\n0 0 0");
       },
       "T 0 0.01 F",
       " ExternalBias with more than two contact not implemented\n  Bias is set =0 !\n SCC for undisplaced atoms\n",
       Outcome::goes_on},
      {"field direction 4", nothing, "T 0 0.01 F",
       "  Direction of the field not implemented\n  Bias is set = 0 !\n SCC for undisplaced atoms\n", Outcome::goes_on},
      // Result writers test nothing: a file they cannot write is an error
      // of the text layer.
      {"SPE.DAT cannot be written", [](const fs::path& dir) { fs::create_directory(dir / "SPE.DAT"); }, "T 0 0.01 F",
       "tesk: SPE.DAT: is a directory, not a file", Outcome::text_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_methane_run(dir.path());
    c.prepare(dir.path());
    const std::string input = c.mode_line + "\n'methane.xyz'\n" + c.nel +
                              "\n5\n'out'\n2 1\n'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n" + c.run_line + "\n" +
                              c.control + "\n";
    const RunResult r = run_program(TESK_BINARY, "", input, dir.path(), {{"-TAVRIK_DIR", ""}});
    if (c.outcome == Outcome::text_error) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, c.outcome == Outcome::goes_on ? 0 : 1) << r.err;
      EXPECT_EQ(r.err, c.err);
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      if (c.outcome == Outcome::stop && c.message.back() == '\n') {
        EXPECT_TRUE(ends_with(r.out, c.message)) << r.out;
      }
    }
    EXPECT_EQ(ends_with(r.out, banner), c.outcome == Outcome::goes_on) << r.out;
    if (c.outcome == Outcome::reported) {
      EXPECT_TRUE(ends_with(r.out, closing(c.skipped))) << r.out;
    }
    for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(dir / f)) << f;
  }
}

// The lattice sums of the gamma matrix of a periodic cell of two carbon
// atoms: a sum that has not converged at its last shell stops the program
// with its message on standard error and status 0; a cell too large for
// the splitting-parameter search warns and goes on with the fallback.
TEST(EvaluationStageStops, LatticeSumsOfAPeriodicCell) {
  struct Case {
    const char* what;
    std::string cell;     // lattice vectors, Angstrom
    double hubbard;       // s Hubbard value of the carbon pair file
    std::string message;  // standard error (a stop) or standard output (goes on)
    bool stops;
  };
  const Case cases[] = {
      {"needle cell", "100 0 0\n0 2 0\n0 0 2\n", 0.365, "tolerance in phi not reached in real space\n", true},
      {"plate cell", "200 0 0\n0 200 0\n0 0 2\n", 0.365, "tolerance in phi not reached in reciprocal space\n", true},
      {"no Hubbard value", "3 0 0\n0 3 0\n0 0 3\n", 0.0, "tolerance in subroutine short not reached.\n", true},
      {"cell beyond the splitting-parameter search", "9999 0 0\n0 9999 0\n0 0 9999\n", 0.365,
       " WARNING: NO OPTIMISED ALPHA FOUND: \n STANDARD ALPHA USED. ALPHA SET TO  1.153841844277832E-004\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* f : {"LAYER.DEF", "ev.out", "es.out", "Jq.dat"})
      copy_data(std::string("methane/") + f, dir.path());
    replace_line(dir / "LAYER.DEF", 6, "1 2");
    write_file(dir / "MODES.DEF", "");
    copy_data("sk/C-C.skf", dir.path());
    char hubbard[32];
    std::snprintf(hubbard, sizeof hubbard, "%.12e", c.hubbard);
    replace_line(dir / "C-C.skf", 2, "0 -0.194 -0.505 0 0 0.365 " + std::string(hubbard) + " 0 2 2");
    write_file(dir / "cell.xyz", "2 S\nC\n1 1 0 0 0\n2 1 0.3 0.7 0.5\n0 0 0\n" + c.cell);
    const std::string input = "6 1e-4 T 1e-7 F\n'cell.xyz'\n0.0\n0\n'out'\n2\n'C-C.skf'\n1.0 300 0 0 10\nT 0 0.01 F\n";
    const RunResult r = run_program(TESK_BINARY, "", input, dir.path(), {{"-TAVRIK_DIR", ""}});
    EXPECT_EQ(r.status, c.stops ? 1 : 0) << r.err;
    if (c.stops) {
      EXPECT_EQ(r.err, c.message);
      EXPECT_TRUE(ends_with(r.out, " SCC for undisplaced atoms\n")) << r.out;
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      EXPECT_TRUE(ends_with(r.out, banner)) << r.out;
    }
  }
}

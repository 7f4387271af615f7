// Charge loops that end at their iteration limit without converging: the
// run goes on with their last iteration as before (standard output and the
// exit status unchanged), and standard error names each such loop, with
// its iterations, last energy change and tolerance, and counts them at the
// end of the run. The expected warnings are worked out from the progress
// lines of standard output, loop by loop, independently of the program's
// own test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";

// A four-carbon chain between two wires of two atoms of the synthetic
// metal of tests/data/sk (d shell with four electrons): with the Fermi
// level among many partly filled d levels the charge sloshes from one wire
// to the other, and simple mixing cannot settle it at 300 K; at 3000 K the
// broader occupations let it converge. The methane files give the cluster
// LAYER.DEF and the first twelve modes of ev.out and es.out (four moveable
// atoms).
const char* const small_junction =
    "8 C\nC M\n"
    "1 1 0.0 0.0 0.0\n2 1 0.0 0.0 1.32\n3 1 0.0 0.0 2.64\n4 1 0.0 0.0 3.96\n"
    "5 2 0.0 0.0 5.96\n6 2 0.0 0.0 8.46\n7 2 0.0 0.0 -2.0\n8 2 0.0 0.0 -4.5\n";

std::string junction_dialogue(double scftol) {
  std::ostringstream s;
  s << "6 1e-4 T " << scftol << " F\n'junction.xyz'\n0.0\n4\n'out'\n2 3\n'C-C.skf'\n'C-M.skf'\n'M-C.skf'\n'M-M.skf'\n";
  return s.str();
}

std::string methane_dialogue(const std::string& mode_line) {
  return mode_line + "\n'methane.xyz'\n0.0\n5\n'out'\n2 1\n'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";
}

// One charge loop as standard output shows it.
struct Loop {
  std::string name;              // "the current geometry", "the geometry displaced along mode 7"
  std::vector<double> energies;  // of its "iter:" lines, Hartree
};

std::vector<Loop> loops_of(const std::string& out) {
  static const std::regex displaced(R"(^ SCC for displaced system along mode +(\d+)$)");
  static const std::regex iteration(R"(^ iter: +\d+, E= +(\S+) *$)");
  std::vector<Loop> loops;
  std::istringstream in(out);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (line == " SCC for undisplaced atoms")
      loops.push_back({"the current geometry", {}});
    else if (std::regex_match(line, m, displaced))
      loops.push_back({"the geometry displaced along mode " + m[1].str(), {}});
    else if (std::regex_match(line, m, iteration) && !loops.empty())
      loops.back().energies.push_back(std::stod(m[1].str()));
  }
  return loops;
}

// The warning of one loop, read from standard error.
struct Warning {
  std::string name;
  int iterations = 0;
  double change = 0.0;
  std::string tolerance;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Case {
  const char* what;
  bool junction;  // the small junction, else methane
  std::string input;
  double scftol;
  std::string tolerance_text;  // as the warnings print it
  int unconverged;             // loops expected to end at their limit
};

}  // namespace

TEST(UnconvergedChargeLoops, AreNamedOnStandardErrorAndCountedAtTheEnd) {
  // Coupling by finite differences for the first two modes of MODES.DEF
  // (7 and 8), or for none.
  const std::string no_modes = "T 0 0.01 F\n", two_modes = "T 2 0.01 F\n";
  const Case cases[] = {
      {"charges sloshing between two wires", true, junction_dialogue(1e-7) + "1.0 300 300 0 1\n" + no_modes, 1e-7,
       "1e-07", 1},
      {"the same junction at 3000 K, converged", true, junction_dialogue(1e-7) + "1.0 300 3000 0 1\n" + no_modes, 1e-7,
       "", 0},
      // A tolerance of 0 is never met: every loop runs to its limit, the
      // displaced ones of the coupling stage included, in both evaluations
      // of a two-step relaxation (the first with two modes, the second
      // without).
      {"tolerance 0, coupling by finite differences, two relaxation steps", false,
       methane_dialogue("3 1e-12 T 0 F") + "1.0 300 0 0 2\n" + two_modes + no_modes, 0.0, "0", 4},
      {"methane converged, coupling by finite differences", false,
       methane_dialogue("6 1e-4 T 1e-7 F") + "1.0 300 0 0 1\n" + two_modes, 1e-7, "", 0},
  };
  static const std::regex warning(
      R"(^WARNING: the charge loop of (.+) ended without convergence after (\d+) iterations: )"
      R"(last energy change (\S+) Hartree, tolerance (\S+) Hartree$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_methane_run(dir.path());
    if (c.junction) {
      write_file(dir / "junction.xyz", small_junction);
      for (const char* f : {"C-M.skf", "M-C.skf", "M-M.skf"}) copy_data(std::string("sk/") + f, dir.path());
    }
    // The matrices are small: one BLAS thread.
    const RunResult r =
        run_program(TESK_BINARY, "", c.input, dir.path(), {{"-TAVRIK_DIR", ""}, {"OPENBLAS_NUM_THREADS", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(banner));
    EXPECT_EQ(r.out.find("convergence"), std::string::npos) << "standard output keeps what it held";

    // A loop ends unconverged when its last energy change is not below the
    // tolerance (the first iteration's change counts from 1e10); it then
    // made all its iterations, 35 for the current geometry, 150 displaced.
    std::vector<Warning> expected;
    for (const Loop& loop : loops_of(r.out)) {
      ASSERT_FALSE(loop.energies.empty()) << loop.name;
      const std::size_t n = loop.energies.size();
      const double change = std::abs(loop.energies[n - 1] - (n > 1 ? loop.energies[n - 2] : 1e10));
      if (change < c.scftol) continue;
      EXPECT_EQ(n, loop.name == "the current geometry" ? 35u : 150u) << loop.name;
      expected.push_back({loop.name, int(n), change, c.tolerance_text});
    }
    ASSERT_EQ(int(expected.size()), c.unconverged);

    const std::vector<std::string> err = lines_of(r.err);
    if (c.unconverged == 0) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    ASSERT_EQ(err.size(), expected.size() + 1) << r.err;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(err[k], m, warning)) << err[k];
      EXPECT_EQ(m[1].str(), expected[k].name);
      EXPECT_EQ(std::stoi(m[2].str()), expected[k].iterations);
      // Printed with six digits; the energies of standard output have
      // fifteen, which leaves 1e-13 Hartree of their difference.
      EXPECT_NEAR(std::stod(m[3].str()), expected[k].change, 1e-5 * expected[k].change + 1e-13) << err[k];
      EXPECT_EQ(m[4].str(), expected[k].tolerance);
    }
    EXPECT_EQ(err.back(), "tesk: " + std::to_string(c.unconverged) +
                              " charge loop(s) ended without convergence; the results built on them (coupling "
                              "matrices, current, power) may depend on the machine");
  }
}

// The bundled junction example (examples/junction) run as a user runs it,
// in the environment of the test: tools/test.sh runs the suite on two
// BLAS kernels, so the same stored values hold on both. Every charge loop
// of the run, the current geometry's and the displaced geometry's of each
// finite-difference coupling, converges within its limit; the total
// current and power are the stored ones (tests/golden/tesk_runs/) to 1e-6
// and 1e-4 relative, so a result that depends on the kernel or the thread
// count shows; the contacts' Fermi energy in LAYER.DEF is the Fermi level
// the run finds, so the bias window sits where the electrons are; the
// energy grid resolves the current per energy, so that no grid point
// carries a sizeable part of the current; and the run says nothing on
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path example = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

// One run of the charge loop as standard output shows it: the line before
// the loop, then one energy per iteration (Hartree).
struct ChargeLoop {
  std::string title;
  int limit = 0;
  std::vector<double> energies;
};

// The charge loops of a run's standard output, in order: the current
// geometry's may make 35 iterations, a displaced geometry's 150.
std::vector<ChargeLoop> charge_loops(const std::string& out) {
  std::vector<ChargeLoop> loops;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("SCC for undisplaced atoms") != std::string::npos) {
      loops.push_back({line, 35, {}});
    } else if (line.find("SCC for displaced system along mode") != std::string::npos) {
      loops.push_back({line, 150, {}});
    } else if (line.rfind(" iter:", 0) == 0 && !loops.empty()) {
      loops.back().energies.push_back(std::stod(line.substr(line.find("E=") + 2)));
    }
  }
  return loops;
}

// The loop ends converged when its last energy change is below the
// tolerance of tesk.in (the first iteration compares with 1e10 and never
// converges) within the loop's limit.
bool converged(const ChargeLoop& loop, double tolerance) {
  const std::vector<double>& e = loop.energies;
  return e.size() >= 2 && static_cast<int>(e.size()) <= loop.limit &&
         std::fabs(e[e.size() - 1] - e[e.size() - 2]) < tolerance;
}

// The first value of line `number` of a text file.
double first_value_of_line(const fs::path& file, int number) {
  std::istringstream in(read_file(file));
  std::string line;
  for (int k = 1; k <= number; ++k) std::getline(in, line);
  return std::stod(line);
}

// The largest share of the total current that one row of current/Itot.dat
// (energy in eV, current per energy) carries.
double largest_share_of_one_point(const fs::path& itot) {
  std::istringstream in(read_file(itot));
  double energy, current, total = 0.0, largest = 0.0;
  while (in >> energy >> current) {
    total += current;
    largest = std::max(largest, std::fabs(current));
  }
  return total > 0.0 ? largest / total : HUGE_VAL;
}

// The line of standard output that starts with `key`, with its end of line.
std::string line_starting(const std::string& out, const std::string& key) {
  const std::size_t at = out.find("\n" + key);
  if (at == std::string::npos) return "";
  return out.substr(at + 1, out.find('\n', at + 1) - at);
}

}  // namespace

TEST(JunctionExample, EveryChargeLoopConvergesAndTheCurrentAndPowerAreTheStoredOnes) {
  TempDir dir;
  fs::copy(example, dir.path(), fs::copy_options::recursive);
  const RunResult r =
      run_program(TESK_BINARY, "", read_file(dir / "tesk.in"), dir.path(), {{"TAVRIK_DIR", data_path("sk").string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("***** TESK ENDED CORRECTLY *****"), std::string::npos);
  EXPECT_EQ(r.err, "");

  // The SCC tolerance of tesk.in's mode line (1.0e-7 Hartree).
  const std::vector<ChargeLoop> loops = charge_loops(r.out);
  ASSERT_EQ(loops.size(), 13u) << "the current geometry and the twelve modes' displaced ones";
  for (const ChargeLoop& loop : loops) {
    EXPECT_TRUE(converged(loop, 1.0e-7)) << loop.title << ": " << loop.energies.size() << " iterations";
  }

  // SPE.DAT's first line: the Fermi level of the last iteration of the
  // current geometry (Hartree); LAYER.DEF's line 13 the contacts' Fermi
  // energy (eV, converted by the transport driver's 27.2114), to within a
  // small part of the thermal energy (26 meV at 300 K).
  const double run_fermi = first_value_of_line(dir / "SPE.DAT", 1) * 27.2114;
  const double contact_fermi = first_value_of_line(dir / "LAYER.DEF", 13);
  EXPECT_LT(std::fabs(contact_fermi - run_fermi), 1e-3) << "LAYER.DEF: " << contact_fermi << " eV, run: " << run_fermi;

  // The example's grid puts some 400 points into the bias window; a current
  // that comes from a resonance narrower than the step shows as one point.
  EXPECT_LT(largest_share_of_one_point(dir / "current/Itot.dat"), 0.01);

  expect_golden_numeric(read_file(dir / "current/current.dat"), "tesk_runs/junction_example.current.dat", 1e-6, 0.0);
  expect_golden_numeric(line_starting(r.out, " Power="), "tesk_runs/junction_example.power", 1e-4, 0.0);
}

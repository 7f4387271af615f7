// The phonon-population loop and the rate balance of a mode, with a Born
// loop that returns chosen sums.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "support/test_support.h"
#include "transport/driver/call_results.h"
#include "transport/driver/population_loop.h"
#include "transport/driver/power_balance.h"

using namespace cmn;

namespace {

using testing_support::read_file;
using testing_support::TempWorkingDir;
using transport::BornSums;
using transport::ModeTables;
using transport::PopulationSettings;
using transport::staged;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(PowerBalance, SteadyStateSolvesTheRateEquation) {
  struct Case {
    double aqsum, eqsum, jq, nq0;
  };
  const double estep = 1e-4, w = 0.005;
  for (const Case c : {Case{2e-3, 1e-3, 1e11, 0.2}, Case{0.0, 5e-4, 3e10, 0.0}, Case{1e-3, 1e-3, 1e12, 1.5}}) {
    const transport::ModeBalance b = transport::balance_mode(c.aqsum, c.eqsum, estep, w, c.jq, c.nq0);
    EXPECT_DOUBLE_EQ(b.eq, 2.0 * c.eqsum * estep * 27.2114 / 4.135669e-15);
    EXPECT_DOUBLE_EQ(b.aq, 2.0 * c.aqsum * estep * 27.2114 / 4.135669e-15);
    // Emission into N+1, absorption from N and damping balance at Nq.
    const double residual = b.eq * (b.nq + 1.0) - b.aq * b.nq - c.jq * (b.nq - c.nq0);
    EXPECT_NEAR(residual, 0.0, 1e-9 * (b.eq + b.aq + c.jq));
    EXPECT_NEAR(b.rq, c.jq * (b.nq - c.nq0), 1e-9 * std::fabs(b.rq) + 1e-9);
    EXPECT_DOUBLE_EQ(b.power, b.rq * w * 1.60217733e-19 * 27.2114);
  }
  // Without damping the mode hands nothing to the bath.
  const transport::ModeBalance free = transport::balance_mode(2e-3, 1e-3, estep, w, 0.0, 0.3);
  EXPECT_EQ(free.rq, 0.0);
  EXPECT_EQ(free.power, 0.0);
  EXPECT_DOUBLE_EQ(free.nq, free.eq / (free.aq - free.eq));
}

// Rates that balance exactly (Aq - Eq + Jq = 0). A mode that exchanges
// nothing (a cluster with Jq = 0 in Jq.dat) keeps its bath population; with
// emission that nothing balances no steady state exists and the population
// is infinite, never a number that looks like a result.
TEST(PowerBalance, BalancingRatesGiveNoNaN) {
  const double estep = 1e-4, w = 0.005;
  // Damping that exactly makes up for emission beyond absorption.
  const transport::ModeBalance undamped = transport::balance_mode(1e-3, 3e-3, estep, w, 0.0, 0.3);
  const double runaway_jq = undamped.eq - undamped.aq;
  struct Case {
    const char* what;
    double aqsum, eqsum, jq, nq0;
    double nq, rq, power;  // expected
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"decoupled mode, warm bath", 0.0, 0.0, 0.0, 0.7, 0.7, 0.0, 0.0},
      {"decoupled mode, cold bath", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"emission and absorption equal, no damping", 1e-3, 1e-3, 0.0, 0.3, inf, 0.0, 0.0},
      {"damping equal to the net emission", 1e-3, 3e-3, runaway_jq, 0.3, inf, inf, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const transport::ModeBalance b = transport::balance_mode(c.aqsum, c.eqsum, estep, w, c.jq, c.nq0);
    EXPECT_EQ(b.nq, c.nq);
    EXPECT_EQ(b.rq, c.rq);
    EXPECT_EQ(b.power, c.power);
  }
}

// A Born loop whose sums follow the populations it is given, so that the
// power changes from step to step until the populations settle.
struct FakeBorn {
  int runs = 0;
  double itot = 0.25;
  void operator()(std::span<const double> nq, BornSums& sums, LineSink* itot_rows, LineSink*) {
    ++runs;
    for (std::size_t q = 0; q < nq.size(); ++q) {
      sums.aqsum[q] = 1e-3 * (1.0 + nq[q]);
      sums.eqsum[q] = 2e-3;
    }
    sums.itot = itot;
    if (itot_rows) itot_rows->put("row", true);
  }
};

struct LoopCase {
  const char* what;
  int maxscpp;
  double popmix, scpptol;
  int modes;
  int steps;         // Born runs
  int errorp_lines;  // "ErrorP=" lines
};

TEST(PopulationLoop, StepsAndStopping) {
  const LoopCase cases[] = {
      {"one step: no change to measure", 1, 0.5, 1e-6, 1, 1, 0},
      {"tolerance of 1 or more: no step", 5, 0.5, 1.0, 1, 0, 0},
      {"no step allowed", 0, 0.5, 1e-6, 1, 0, 0},
      {"mixing weight 0 repeats step 2 in step 3", 10, 0.0, 0.0, 1, 3, 2},
      {"no modes: 0/0 counts as no change", 5, 0.5, 0.1, 0, 2, 1},
      {"no modes, tolerance below 0: 0/0 ends the loop all the same", 5, 0.5, -1.0, 0, 2, 1},
      {"strict tolerance runs to the limit", 4, 0.5, -1.0, 1, 4, 3},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkingDir dir;
    std::filesystem::create_directories("current");
    std::filesystem::create_directories("POWER");
    PopulationSettings set{c.maxscpp, c.popmix, c.scpptol, 2, true, 1e-4, 0.01};
    ModeTables m;
    for (int q = 0; q < c.modes; ++q) {
      m.freq.push_back(0.005);
      m.jq.push_back(1e11);
      m.nq0.push_back(0.1);
      m.curdens.push_back(1);
    }
    m.nq = m.nq0;
    FakeBorn born;
    StringSink out;
    const transport::PopulationResult r = transport::run_population_loop(
        set, m, [&](auto nq, BornSums& s, LineSink* i, LineSink* c2) { born(nq, s, i, c2); }, out);
    EXPECT_EQ(born.runs, c.steps);
    EXPECT_EQ(count(out.str(), "ErrorP="), c.errorp_lines);
    EXPECT_EQ(count(out.str(), "POWER STATISTICS:"), c.steps);
    EXPECT_EQ(count(out.str(), "STEP:"), c.steps);
    EXPECT_EQ(r.itot, c.steps > 0 ? born.itot : 0.0);
    // The results are written beside their places, until the call has
    // finished.
    transport::write_power_results(set, m, r);
    // current.dat: the bias in eV and itot x estep x curfac.
    EXPECT_EQ(read_file(staged(transport::current_result)),
              std::string(c.steps > 0 ? "   0.272114000000000       5.271044100000001E-008\n"
                                      : "   0.272114000000000       0.000000000000000E+000\n"));
    EXPECT_EQ(read_file(staged(transport::config_result)), c.modes == 0 ? "            0\n" : "            1\n");
    if (c.modes == 0) {
      EXPECT_EQ(read_file(staged(transport::power_result)), "");
    } else if (c.steps == 0) {
      // Rates and power 0, the population its bath value.
      EXPECT_EQ(read_file(staged(transport::power_result)),
                "  1    1097.3750    0.000000E+00 0.000000E+00 0.000000E+00    0.100000E+00\n");
    }
  }
}

TEST(PopulationLoop, FirstStepIsTheUnmixedSteadyStateThenMixing) {
  TempWorkingDir dir;
  std::filesystem::create_directories("current");
  PopulationSettings set{2, 0.25, -1.0, 1, false, 1e-4, 0.0};
  ModeTables m{{0.005}, {1e11}, {0.1}, {0.1}, {0}};
  FakeBorn born;
  StringSink out;
  std::vector<double> seen;
  transport::run_population_loop(
      set, m,
      [&](auto nq, BornSums& s, LineSink* i, LineSink* c) {
        seen.push_back(nq[0]);
        born(nq, s, i, c);
      },
      out);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0.1);
  const double n1 = transport::balance_mode(1e-3 * 1.1, 2e-3, 1e-4, 0.005, 1e11, 0.1).nq;
  EXPECT_EQ(seen[1], n1);
  const double n2 = transport::balance_mode(1e-3 * (1.0 + n1), 2e-3, 1e-4, 0.005, 1e11, 0.1).nq;
  EXPECT_DOUBLE_EQ(m.nq[0], 0.25 * n2 + 0.75 * n1);
  // Without the current no Itot.dat is opened, and with npass 1 no step banner.
  EXPECT_FALSE(std::filesystem::exists(staged(transport::itot_result)));
  EXPECT_EQ(count(out.str(), "STEP:"), 0);
  EXPECT_EQ(count(out.str(), "Total current="), 2);
}

}  // namespace

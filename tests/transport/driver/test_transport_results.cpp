// Result files of a small junction with one vibrational mode, several Born
// passes and population steps: the same bytes on one thread and on several,
// whatever the memory allows, and golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/stop_message.h"
#include "support/test_support.h"
#include "transport/driver/point_workspace.h"
#include "transport/junction.h"

using namespace cmn;

namespace {

using testing_support::read_file;
using testing_support::TempWorkingDir;
using testing_support::write_file;
using transport_testing::Junction;

constexpr double volt = 1.0 / 27.2114;

// The junction of these runs.
Junction junction() {
  Junction j;
  j.nd = 2;
  j.onsite = -0.02 * volt;
  j.tc = -0.02;
  j.freq = {0.04 * volt};
  j.coupling = {0.003, 0.001, 0.001, -0.002};
  j.modes = {ModeLine{1, 1, 1}};
  return j;
}

// The result files of one run with `resources`, and its standard output
// without the run time.
std::map<std::string, std::string> run_junction(const transport::CallResources& resources) {
  TempWorkingDir dir;
  write_file("Jq.dat", "2e11\n");
  const Junction j = junction();
  transport::TransportLayer l = j.layer(0.1 * volt);
  l.estep = 5e-5;
  l.maxscb = 2;
  l.scbtol = 1e-12;
  l.maxscpp = 2;
  l.scpptol = 1e-12;
  l.popmix = 0.6;
  std::map<std::string, std::string> files;
  files["stdout"] = testing_support::without_run_time(j.run(l, 20.0, 50.0, resources));
  for (const char* f : {"current/current.dat", "current/Itot.dat", "current/cinout.dat", "POWER/power.dat",
                        "POWER/config.dat", "SelfEneR/SelfEneR_000017_000002.dat"})
    files[f] = read_file(f);
  // The scratch directories of the Born loop are gone.
  for (const char* d : {"GL", "GG", "SelfPhLess", "SelfPhGreat"}) EXPECT_FALSE(std::filesystem::exists(d)) << d;
  return files;
}

// One thread with memory to hold everything against five threads: with the
// same memory, with memory for two workspaces and a few of the stores'
// points (the others are read back from their files), and with no memory
// to spare, where one worker runs and every point is read back.
TEST(TransportResults, OneThreadAndManyGiveTheSameBytesAndMatchTheGoldenFiles) {
  const std::size_t plenty = std::size_t(1) << 30;
  const Junction j = junction();
  const double workspace = transport::PointWorkspace::bytes({j.nd, 2, j.ncat, true});
  const double matrix = 16.0 * j.nd * j.nd;
  const auto serial = run_junction({1, plenty});
  for (const std::size_t memory : {plenty, std::size_t(2 * workspace + 5 * matrix), std::size_t(0)}) {
    SCOPED_TRACE(memory);
    const auto parallel = run_junction({5, memory});
    for (const auto& [name, text] : serial) {
      EXPECT_FALSE(text.empty()) << name;
      EXPECT_EQ(parallel.at(name), text) << name;
    }
  }
  // Three Born passes (maxscb + 1) in each of the two population steps.
  const std::string& out = serial.at("stdout");
  EXPECT_NE(out.find("End of iter:           3"), std::string::npos);
  EXPECT_EQ(out.find("End of iter:           4"), std::string::npos);
  EXPECT_NE(out.find("STEP:            2"), std::string::npos);
  EXPECT_NE(out.find("ErrorP="), std::string::npos);
  for (const auto& [name, text] : serial) {
    std::string golden = name;
    for (char& c : golden)
      if (c == '/') c = '_';
    testing_support::expect_golden_numeric(text, "transport/junction_" + golden, 1e-8, 1e-14);
  }
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// How many Born passes run and what they print.
TEST(TransportResults, BornLoopPassesAndBanners) {
  struct Case {
    const char* what;
    int maxscb;
    double scbtol;
    bool mode;
    int passes;         // "End of iter:" lines (none when the loop is of lowest order)
    bool lowest_order;  // "Lowest order el-ph interaction" instead of "Start SCB"
    bool converged_line;
  };
  const Case cases[] = {
      {"lowest order with a mode", 0, 1e-6, true, 0, true, false},
      {"no modes: lowest order whatever maxscb", 3, 1e-6, false, 0, true, false},
      {"converged after pass 2", 3, 1e10, true, 2, false, true},
      {"a tolerance of 0 never converges: all passes", 2, 0.0, true, 3, false, true},
      {"no modes, maxscb below 0: lowest order all the same", -1, 1e-6, false, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkingDir dir;
    write_file("Jq.dat", "2e11\n");
    Junction j;
    if (c.mode) {
      j.freq = {0.04 * volt};
      j.coupling = {0.003, 0.001, 0.001, -0.002};
      j.modes = {ModeLine{1, 1, 0}};
    }
    transport::TransportLayer l = j.layer(0.1 * volt);
    l.estep = 2e-4;
    l.maxscb = c.maxscb;
    l.scbtol = c.scbtol;
    const std::string out = j.run(l, 20.0, 50.0);
    EXPECT_EQ(count(out, "End of iter:"), c.passes);
    EXPECT_EQ(count(out, "Lowest order el-ph interaction"), c.lowest_order ? 1 : 0);
    EXPECT_EQ(count(out, "Start SCB"), c.lowest_order ? 0 : 1);
    EXPECT_EQ(count(out, "End SCB"), c.converged_line ? 1 : 0);
    EXPECT_GT(transport_testing::numbers_of("current/current.dat").at(1), 0.0);
  }
}

// With a mode, maxscb below 0 would leave no Born pass and no result: the
// call is refused before it writes anything.
TEST(TransportResults, BornIterationsBelowZeroWithModesAreRefused) {
  TempWorkingDir dir;
  write_file("Jq.dat", "2e11\n");
  Junction j;
  j.freq = {0.04 * volt};
  j.coupling = {0.003, 0.001, 0.001, -0.002};
  j.modes = {ModeLine{1, 1, 0}};
  transport::TransportLayer l = j.layer(0.1 * volt);
  l.maxscb = -1;
  l.maxscb_line = 18;
  EXPECT_EQ(testing_support::stop_message([&] { j.run(l, 20.0, 50.0); }),
            "ERROR LAYER.DEF line 18: number of Born iterations -1 below 0 with 1 selected mode(s)\n");
  EXPECT_FALSE(std::filesystem::exists("current"));
}

}  // namespace

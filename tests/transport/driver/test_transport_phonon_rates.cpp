// The transport driver takes its damping rates from the phonon stage when
// LAYER.DEF's readjq is not 1: for the selected mode on line q of
// MODES.DEF it takes the stage's rate at the position of that line's mode
// number, the rate written on that line of Jq.dat.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/stop_message.h"
#include "support/test_support.h"
#include "transport/driver/disk_space.h"
#include "transport/junction.h"
#include "transport/phonon/pdoscompl.h"
#include "transport/phonon_junction.h"
#include "transport/unwritable_place.h"

using namespace cmn;
using namespace transport;

namespace {

using testing_support::read_file;
using testing_support::TempWorkingDir;

// The rates of the mode table that the driver prints before its loops
// (" #   Frequency        Jq          Nq0" and one row per selected mode).
std::vector<double> printed_rates(const std::string& out) {
  std::istringstream in(out);
  std::vector<double> jq;
  std::string line;
  while (std::getline(in, line) && line.find("#   Frequency") == std::string::npos) {
  }
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int q = 0;
    double freq = 0, rate = 0, nq = 0;
    if (!(row >> q >> freq >> rate >> nq)) break;
    jq.push_back(rate);
  }
  return jq;
}

// A two-atom device between one-orbital contacts, contact 1 with a bound
// layer of two atoms and principal layers of one; the phonon system is the
// device and contact 1 as a chain of springs, its six modes in
// phph/MODES.DEF, so that line m of Jq.dat is mode m's rate.
class DriverPhononRates : public ::testing::Test {
 protected:
  DriverPhononRates() {
    junction_.nd = 2;
    junction_.ncat = 4;
    layer_ = junction_.layer(0.0);
    layer_.iatc(3, 1) = junction_.nd + 2;
    layer_.readjq = 0;
    const phonon_testing::Junction springs =
        phonon_testing::chain(2, 20.0, {0.05, 0.03, 0.02}, {0.06, 0.01, 0.04}, 4, 12.0, {0.2, 0.08, 0.08});
    phonon_testing::HeatSwitches heat;
    heat.nqmol = 6;
    phonon_testing::write_phph(springs, heat, {1, 2, 3, 4, 5, 6});
    junction_.izp.assign(std::size_t(junction_.natoms()), 1);
    for (int a = 1; a <= springs.atoms(); ++a) junction_.izp[std::size_t(a) - 1] = a;
    junction_.xm = springs.mass;
  }

  // Selects the modes with these numbers and runs one transport call.
  std::string run(const std::vector<int>& mode_numbers) {
    junction_.modes.clear();
    junction_.freq.clear();
    for (int m : mode_numbers) {
      junction_.modes.push_back(ModeLine{m, 1, 0});
      junction_.freq.push_back(2e-4);
    }
    junction_.coupling.assign(std::size_t(junction_.nd * junction_.nd) * mode_numbers.size(), 0.0);
    return junction_.run(layer_, 300.0, 300.0);
  }

 private:
  TempWorkingDir dir_;

 protected:
  transport_testing::Junction junction_;
  TransportLayer layer_;
};

TEST_F(DriverPhononRates, PicksTheRateOfEachModeNumber) {
  const std::vector<double> printed = printed_rates(run({2, 5}));
  const std::vector<double> jq = transport_testing::numbers_of("Jq.dat");
  ASSERT_EQ(jq.size(), 6u);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NEAR(printed[0], jq[1], 5e-4 * jq[1]);  // E11.4: four digits
  EXPECT_NEAR(printed[1], jq[4], 5e-4 * jq[4]);
  EXPECT_GT(jq[1], 1e9);
}

TEST_F(DriverPhononRates, ModeBeyondTheStagesRatesIsRefused) {
  const std::string err = testing_support::stop_message([&] { run({3, 7}); });
  EXPECT_NE(err.find("mode 7"), std::string::npos) << err;
}

// Each complete call puts its phonon files in LDSP once it has finished,
// and the LDSP of the call before becomes LDSPold (replacing the one before
// that, whole).
TEST_F(DriverPhononRates, CompleteCallsMoveTheLdspBeforeToLdspOld) {
  namespace fs = std::filesystem;
  run({2, 5});
  ASSERT_TRUE(fs::exists("LDSP/Pscat.dat"));
  EXPECT_FALSE(fs::exists("LDSPold"));
  testing_support::write_file("LDSP/stale.dat", "first call\n");
  const std::string first = read_file("LDSP/Pscat.dat");
  run({2, 5});
  EXPECT_EQ(read_file("LDSPold/stale.dat"), "first call\n");
  EXPECT_EQ(read_file("LDSPold/Pscat.dat"), first);
  EXPECT_FALSE(fs::exists("LDSP/stale.dat"));
  EXPECT_EQ(read_file("LDSP/Pscat.dat"), first);
  run({2, 5});
  EXPECT_FALSE(fs::exists("LDSPold/stale.dat"));
  EXPECT_FALSE(fs::exists("LDSPold/LDSP"));
  EXPECT_EQ(read_file("LDSPold/Pscat.dat"), first);
}

// What a killed call left beside the results and the store is removed by
// the next call before it writes, and never taken for a result or a store.
TEST_F(DriverPhononRates, WhatAKilledCallLeftIsRemovedUnread) {
  namespace fs = std::filesystem;
  run({2, 5});
  const std::string jq = read_file("Jq.dat"), current = read_file("current/current.dat");
  const char* const left[] = {"LDSP.new/Pscat.dat",
                              "Jq.dat.new",
                              "current/current.dat.new",
                              "POWER/power.dat.new",
                              "SelfEneR.new/SelfEneR_000000_000001.dat",
                              "SelfEneR.old/SelfEneR_000000_000001.dat"};
  for (const char* f : left) {
    if (fs::path(f).has_parent_path()) fs::create_directories(fs::path(f).parent_path());
    testing_support::write_file(f, "killed\n");
  }
  run({2, 5});
  for (const char* f : left) EXPECT_FALSE(fs::exists(f)) << f;
  for (const char* d : {"LDSP.new", "SelfEneR.new", "SelfEneR.old"}) EXPECT_FALSE(fs::exists(d)) << d;
  EXPECT_EQ(read_file("Jq.dat"), jq);
  EXPECT_EQ(read_file("current/current.dat"), current);
  EXPECT_EQ(read_file("LDSP/Pscat.dat"), read_file("LDSPold/Pscat.dat"));
}

// The space the call checks for before it writes counts every file it
// leaves, the phonon stage's LDSP and rates included: the result files to
// the byte (every line of a fixed length), the store at least.
TEST_F(DriverPhononRates, DiskCheckCountsEveryFileTheCallWrites) {
  namespace fs = std::filesystem;
  run({2, 5});
  const auto bytes_under = [](const std::vector<std::string>& places) {
    double bytes = 0.0;
    for (const std::string& p : places)
      if (fs::is_directory(p)) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(p)) bytes += double(e.file_size());
      } else {
        bytes += double(fs::file_size(p));
      }
    return bytes;
  };
  const TransportGrid grid =
      make_transport_grid({layer_.efermi, layer_.bias, layer_.estep, 300.0, layer_.maxscb}, junction_.freq);
  StringSink quiet;
  const PhononStage stage = read_phonon_stage({junction_.nd + 1, junction_.nd + 4, junction_.nd + 2, false}, 0,
                                              junction_.izp, junction_.xm, quiet);
  std::vector<double> results = driver_result_files(grid, {true, 0, 2, layer_.maxscpp, 0});
  for (const double f : phonon_stage_files(stage)) results.push_back(f);
  const CallFiles need = call_file_bytes(grid, junction_.nd, 2, true, results, CallMemory{}, 1.0);
  EXPECT_EQ(need.results, bytes_under({"LDSP", "Jq.dat", "current", "POWER"}));
  EXPECT_GE(need.store, bytes_under({"SelfEneR"}));
}

// Places the call cannot write are refused before it writes anything: a
// working directory in which the call cannot make its directories and
// files, a result file that cannot be replaced, an LDSPold whose entries
// cannot be removed to make way for LDSP.
TEST_F(DriverPhononRates, UnwritablePlacesAreRefusedBeforeAnyWork) {
  namespace fs = std::filesystem;
  run({2, 5});
  run({2, 5});
  const std::string jq = read_file("Jq.dat");
  struct Case {
    const char* what;
    fs::path place;
    std::string message;
  };
  const Case cases[] = {
      {"working directory", fs::current_path(),
       "ERROR .: working directory not writable; the transport driver writes its files there\n"},
      {"Jq.dat", fs::current_path() / "Jq.dat", "ERROR Jq.dat: cannot be replaced ("},
      {"LDSPold", fs::current_path() / "LDSPold", "ERROR LDSPold: cannot be replaced ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const transport_testing::UnwritablePlace unwritable(c.place);
    if (!unwritable.holds()) GTEST_SKIP() << "a place cannot be made unwritable here";
    EXPECT_EQ(testing_support::stop_message([&] { run({2, 5}); }).find(c.message), 0u);
    EXPECT_FALSE(fs::exists("LDSP.new"));
    EXPECT_FALSE(fs::exists("GL"));
    EXPECT_EQ(read_file("Jq.dat"), jq);
  }
}

}  // namespace

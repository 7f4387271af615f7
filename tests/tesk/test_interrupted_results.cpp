// Result files of the transport call through the tesk program, killed
// while they are being written: a file that did not exist appears only
// when its content is renamed into place, and an earlier file stays whole
// until then; never a half-written or empty file under the final name.
//
// The system is the junction example (a carbon chain between two metal
// wires) with its phonon stage, on an energy grid of 0.002 eV, so that
// the rows of current/Itot.dat take a while to write.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path example = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

// The results the phonon stage and the driver rewrite from their start.
const char* const results[] = {"LDSP/dens.dat",   "LDSP/ldspmol.dat", "LDSP/ldsptot.dat", "LDSP/Pscat.dat",
                               "LDSP/acc.dat",    "Jq.dat",           "current/Itot.dat", "current/current.dat",
                               "POWER/power.dat", "POWER/config.dat"};

class InterruptedResults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(example, dir.path(), fs::copy_options::recursive);
    std::string layer = read_file(dir / "LAYER.DEF");
    const std::string step = "0.0005            energy step";
    ASSERT_NE(layer.find(step), std::string::npos);
    layer.replace(layer.find(step), step.size(), "0.002             energy step");
    write_file(dir / "LAYER.DEF", layer);
  }
  // One thread for the linear algebra and the grids: the matrices are
  // small, and the files stay open longer.
  std::map<std::string, std::string> env() const {
    return {{"TAVRIK_DIR", data_path("sk").string()}, {"OPENBLAS_NUM_THREADS", "1"}, {"TESK_THREADS", "1"}};
  }
  RunResult tesk() { return run_program(TESK_BINARY, "", read_file(dir / "tesk.in"), dir.path(), env()); }
  RunResult tesk_killed_at(const std::string& watched) {
    return run_program_killed_when_file_appears(TESK_BINARY, read_file(dir / "tesk.in"), dir.path(), watched, env());
  }
  // Every result under its final name is whole: never empty.
  void expect_no_empty_result() {
    for (const char* name : results) {
      if (fs::exists(dir / name)) {
        EXPECT_GT(fs::file_size(dir / name), 0u) << name;
      }
    }
  }
  TempDir dir;
};

}  // namespace

TEST_F(InterruptedResults, KilledWhileWritingLeavesTheEarlierFileOrNone) {
  const RunResult whole = tesk();
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string dens = read_file(dir / "LDSP/dens.dat");
  const std::string jq = read_file(dir / "Jq.dat");
  ASSERT_FALSE(dens.empty());
  write_file(dir / "current/Itot.dat", "earlier\n");

  // In the densities of the phonon stage, which go to LDSP.new until the
  // call has finished: LDSP stays as the call before left it, no LDSPold
  // appears, and the rates written before stay beside Jq.dat.
  const RunResult in_stage = tesk_killed_at("LDSP.new/dens.dat.tmp");
  ASSERT_EQ(in_stage.status, -1) << "not killed while LDSP.new/dens.dat was written";
  EXPECT_EQ(read_file(dir / "LDSP/dens.dat"), dens);
  EXPECT_FALSE(fs::exists(dir / "LDSPold"));
  EXPECT_EQ(read_file(dir / "Jq.dat"), jq);
  EXPECT_EQ(read_file(dir / "current/Itot.dat"), "earlier\n");
  expect_no_empty_result();

  // In the rows of the current: the earlier current/Itot.dat stays whole,
  // and so does LDSP.
  const RunResult in_driver = tesk_killed_at("current/Itot.dat.new.tmp");
  ASSERT_EQ(in_driver.status, -1) << "not killed while current/Itot.dat was written";
  EXPECT_EQ(read_file(dir / "current/Itot.dat"), "earlier\n");
  EXPECT_EQ(read_file(dir / "LDSP/dens.dat"), dens);
  EXPECT_FALSE(fs::exists(dir / "LDSPold"));
  expect_no_empty_result();

  // Without an earlier file, none is left.
  fs::remove(dir / "current/Itot.dat");
  const RunResult first_rows = tesk_killed_at("current/Itot.dat.new.tmp");
  ASSERT_EQ(first_rows.status, -1) << "not killed while current/Itot.dat was written";
  EXPECT_FALSE(fs::exists(dir / "current/Itot.dat"));
  expect_no_empty_result();

  // A later run writes every file over what the killed ones left beside
  // them, and the LDSP of the whole run becomes LDSPold.
  const RunResult again = tesk();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(dir / "LDSP/dens.dat"), dens);
  EXPECT_EQ(read_file(dir / "LDSPold/dens.dat"), dens);
  EXPECT_GT(fs::file_size(dir / "current/Itot.dat"), 0u);
  for (const char* left : {"current/Itot.dat.tmp", "current/Itot.dat.new", "current/Itot.dat.new.tmp", "LDSP.new",
                           "Jq.dat.new", "SelfEneR.new"})
    EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// A run that ends in an error stop leaves nothing of the call: a mode
// vector of 1e200 on every degree of freedom stops the phonon stage at mode
// 2, after the rate of mode 1 was written beside Jq.dat and into LDSP.new;
// the earlier Jq.dat stays whole, no Pscat.dat appears, and what the call
// wrote beside them is gone. (The projections of the contact's self-energy
// on that vector overflow whatever their rounding, so that its renormalised
// energy is not finite on any machine.)
TEST_F(InterruptedResults, AnErrorStopLeavesTheFilesItWasRewriting) {
  // Lines of a file of the example, those from `first` to `last` replaced.
  const auto replace_lines = [&](const char* name, int first, int last, const std::string& by) {
    std::istringstream in(read_file(dir / name));
    std::string text, line;
    for (int k = 1; std::getline(in, line); ++k) text += (k >= first && k <= last ? by : line) + "\n";
    write_file(dir / name, text);
  };
  replace_lines("phph/esmol.out", 5, 8, "  1e200 1e200 1e200 0.0");
  // No phonon-phonon coupling (HEAT.DEF record 8), whose sums would
  // overflow as well, before the damping.
  replace_lines("phph/HEAT.DEF", 8, 8, "F   switch");
  write_file(dir / "Jq.dat", "earlier\n");
  const RunResult r = tesk();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mode 2 of phph/MODES.DEF has no finite non-zero renormalised energy"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir / "Jq.dat"), "earlier\n");
  EXPECT_FALSE(fs::exists(dir / "LDSP/Pscat.dat"));
  for (const char* left : {"Jq.dat.tmp", "Jq.dat.new", "LDSP.new"}) EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// The stored contact self-energies through the tesk program: a store left
// by an earlier run is used only whole. A file of it that a killed run left
// half-written, empty or missing (with its temporary file beside it) ends
// the run with an error naming the file, never read as valid; a leftover
// temporary file beside a whole store changes nothing; a rebuild that is
// killed leaves the store before it.
//
// The system is the junction example (a carbon chain between two metal
// wires) without vibrational modes, so that one run takes a second: its
// current is computed from contact 2's stored self-energies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path example = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

// LAYER.DEF's line that asks for the self-energies to be computed (1) or
// loaded (any other value).
const std::string compute_line = "1                 compute contact self-energies";

class InterruptedStore : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(example, dir.path(), fs::copy_options::recursive);
    std::string input = read_file(dir / "tesk.in");
    const std::string modes = "T 12 0.01 F";
    input.replace(input.find(modes), modes.size(), "T 0 0.01 F");
    write_file(dir / "tesk.in", input);
    energy_step("0.01");
  }
  // LAYER.DEF's energy step (eV): 0.01 gives a store of some twenty
  // points, 0.001 one of some two hundred.
  void energy_step(const std::string& value) {
    std::string layer = read_file(dir / "LAYER.DEF");
    const auto at = layer.find("energy step");
    ASSERT_NE(at, std::string::npos);
    const auto line = layer.rfind('\n', at) + 1;
    layer.replace(line, at - line, value + " ");
    write_file(dir / "LAYER.DEF", layer);
  }
  void fine_grid() { energy_step("0.001"); }
  void calcselfener(int v) {
    std::string layer = read_file(dir / "LAYER.DEF");
    const auto at = layer.find("compute contact self-energies");
    ASSERT_NE(at, std::string::npos);
    const auto line = layer.rfind('\n', at) + 1;
    const auto end = layer.find(' ', line);
    ASSERT_LT(end, at);
    std::string edited = layer.substr(0, line);
    edited += std::to_string(v);
    edited.append(layer, end);
    write_file(dir / "LAYER.DEF", edited);
  }
  // One thread for the linear algebra: the matrices are small, and threads
  // that wait for work only cost time on a loaded machine.
  RunResult tesk() {
    return run_program(TESK_BINARY, "", read_file(dir / "tesk.in"), dir.path(),
                       {{"TAVRIK_DIR", data_path("sk").string()}, {"OPENBLAS_NUM_THREADS", "1"}});
  }
  TempDir dir;
};

const std::string banner = "***** TESK ENDED CORRECTLY *****";

// The killed runs build the store on one thread, so that they are killed
// while they do.
const std::map<std::string, std::string> one_thread = {
    {"TAVRIK_DIR", data_path("sk").string()}, {"OPENBLAS_NUM_THREADS", "1"}, {"TESK_THREADS", "1"}};

}  // namespace

TEST_F(InterruptedStore, DamagedStoreIsRefusedAndAWholeOneIsRead) {
  calcselfener(1);
  const RunResult built = tesk();
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_NE(built.out.find("Computation of Contact Self Energies..."), std::string::npos);
  const std::string current = read_file(dir / "current/current.dat");
  ASSERT_FALSE(current.empty());
  const fs::path store = dir / "SelfEneR";
  const std::string victim = "SelfEneR_000007_000002.dat";
  const std::string whole = read_file(store / victim);
  ASSERT_GT(whole.size(), 200u);
  fs::copy(store, dir / "whole_store", fs::copy_options::recursive);
  calcselfener(0);

  struct Case {
    const char* what;
    void (*damage)(const fs::path& store, const std::string& victim, const std::string& whole);
    bool refused;
    const char* reason;  // in the error line, after the file name
  };
  const Case cases[] = {
      {"whole store", [](const fs::path&, const std::string&, const std::string&) {}, false, ""},
      {"whole store with a half-written temporary file beside a file",
       [](const fs::path& s, const std::string& v, const std::string& w) {
         write_file(s / (v + ".tmp"), w.substr(0, w.size() / 2));
       },
       false, ""},
      {"file cut inside its last value",
       [](const fs::path& s, const std::string& v, const std::string& w) {
         write_file(s / v, w.substr(0, w.size() - 10));
       },
       true, "end of file"},
      {"file cut at a line end",
       [](const fs::path& s, const std::string& v, const std::string& w) {
         write_file(s / v, w.substr(0, w.rfind('\n', w.size() / 2) + 1));
       },
       true, "end of file"},
      {"empty file", [](const fs::path& s, const std::string& v, const std::string&) { write_file(s / v, ""); }, true,
       "end of file"},
      {"file missing, its temporary file left by a killed run",
       [](const fs::path& s, const std::string& v, const std::string& w) {
         fs::remove(s / v);
         write_file(s / (v + ".tmp"), w.substr(0, 100));
       },
       true, "file not found: the stored self-energies are incomplete"},
      {"no store at all", [](const fs::path& s, const std::string&, const std::string&) { fs::remove_all(s); }, true,
       "file not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store);
    fs::copy(dir / "whole_store", store, fs::copy_options::recursive);
    fs::remove(dir / "current/current.dat");
    c.damage(store, victim, whole);
    const RunResult r = tesk();
    EXPECT_NE(r.out.find("Load Self-Energies"), std::string::npos);
    if (!c.refused) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(banner), std::string::npos);
      // The same self-energies give the same current, to the last digit.
      EXPECT_EQ(read_file(dir / "current/current.dat"), current);
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find(banner), std::string::npos);
    EXPECT_NE(r.err.find("SelfEneR_"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "current/current.dat")) << "no current from a damaged store";
  }
}

// A rebuild of the store is made beside the store, in SelfEneR.new, and
// takes its place only when complete. A rebuild for a larger grid (a bias
// of 0.2 eV) killed half-way leaves the earlier store whole: a call that
// loads it for the larger grid is refused by its description, one for its
// own grid gets the earlier current; what the killed rebuild wrote is never
// read, and the next call that writes removes it.
TEST_F(InterruptedStore, KilledRebuildLeavesTheEarlierStore) {
  fine_grid();
  calcselfener(1);
  const RunResult built = tesk();
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string current = read_file(dir / "current/current.dat");
  const fs::path store = dir / "SelfEneR";
  std::map<std::string, std::string> earlier;
  for (const fs::directory_entry& e : fs::directory_iterator(store))
    earlier[e.path().filename().string()] = read_file(e.path());
  const std::string layer = read_file(dir / "LAYER.DEF");
  const std::string bias = "0.1               bias (eV)";
  ASSERT_NE(layer.find(bias), std::string::npos);
  std::string larger = layer;
  larger.replace(larger.find(bias), bias.size(), "0.2               bias (eV)");
  write_file(dir / "LAYER.DEF", larger);

  const RunResult killed = run_program_killed_when_file_appears(TESK_BINARY, read_file(dir / "tesk.in"), dir.path(),
                                                                "SelfEneR.new/SelfEneR_000050_000001.dat", one_thread);
  ASSERT_EQ(killed.status, -1) << "not killed while the store was rebuilt";
  std::map<std::string, std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(store))
    left[e.path().filename().string()] = read_file(e.path());
  EXPECT_EQ(left, earlier);
  EXPECT_EQ(read_file(dir / "current/current.dat"), current);
  EXPECT_TRUE(fs::exists(dir / "SelfEneR.new/SelfEneR_000050_000001.dat"));

  calcselfener(0);
  const RunResult foreign = tesk();
  EXPECT_EQ(foreign.status, 1);
  EXPECT_NE(foreign.err.find("ERROR SelfEneR/DESCRIPTION.txt: the stored self-energies belong to another grid"),
            std::string::npos)
      << foreign.err;
  EXPECT_EQ(foreign.out.find("WARNING"), std::string::npos);

  write_file(dir / "LAYER.DEF", layer);
  calcselfener(0);
  const RunResult own = tesk();
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(read_file(dir / "current/current.dat"), current);
  EXPECT_FALSE(fs::exists(dir / "SelfEneR.new"));
}

// A rebuild killed between moving the old store aside and putting the new
// one in its place: the earlier store takes its place again, and a call
// that loads it gets the earlier current.
TEST_F(InterruptedStore, KilledSwapRestoresTheEarlierStore) {
  calcselfener(1);
  const RunResult built = tesk();
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string current = read_file(dir / "current/current.dat");
  fs::rename(dir / "SelfEneR", dir / "SelfEneR.old");
  fs::create_directory(dir / "SelfEneR.new");
  write_file(dir / "SelfEneR.new/SelfEneR_000000_000001.dat", " (0.5,0.5)\n");

  calcselfener(0);
  const RunResult r = tesk();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "current/current.dat"), current);
  EXPECT_TRUE(fs::exists(dir / "SelfEneR/DESCRIPTION.txt"));
  EXPECT_FALSE(fs::exists(dir / "SelfEneR.old"));
  EXPECT_FALSE(fs::exists(dir / "SelfEneR.new"));
}

// The first rebuild killed: there is no store, and a call that loads one
// is refused for its first missing file, never given what the killed
// rebuild wrote.
TEST_F(InterruptedStore, KilledFirstBuildLeavesNoStore) {
  fine_grid();
  calcselfener(1);
  const RunResult killed = run_program_killed_when_file_appears(TESK_BINARY, read_file(dir / "tesk.in"), dir.path(),
                                                                "SelfEneR.new/SelfEneR_000050_000001.dat", one_thread);
  ASSERT_EQ(killed.status, -1) << "not killed while the store was built";
  EXPECT_FALSE(fs::exists(dir / "SelfEneR"));
  calcselfener(0);
  const RunResult r = tesk();
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("SelfEneR/SelfEneR_000000_000001.dat: file not found"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "current/current.dat"));
}

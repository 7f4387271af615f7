// The swaps of a transport call through the tesk program, made to fail or
// killed at each of their steps (the program tesk_swap_faults, whose swap
// steps fail or kill it where the environment says): one complete store of
// self-energies survives and the message says where, the LDSP of the call
// before is never lost, the result files in place are those of one call,
// and a rerun after a kill gives the uninterrupted run's files.
//
// The system is the junction example (a carbon chain between two metal
// wires, twelve modes, its phonon stage). The call before ("earlier") has
// a bias of 0.2 eV and the traces of mode 1 (current/cinout.dat); the call
// under test a bias of 0.1 eV, no traces, and rebuilds the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path example = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

using Files = std::map<std::string, std::string>;

// Every regular file under `root`, by its path relative to it, but the
// run lock of the working directory (it holds the last run's process number).
Files files_of(const fs::path& root, const std::string& sub = "") {
  Files files;
  if (!fs::exists(root / sub)) return files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / sub))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
  files.erase(".tesk.lock");
  return files;
}

// The names that differ between two sets of files (missing on one side, or
// of other content), so that a failure lists names rather than contents.
std::vector<std::string> differences(const Files& got, const Files& want) {
  std::vector<std::string> names;
  for (const auto& [name, text] : want)
    if (auto g = got.find(name); g == got.end() || g->second != text) names.push_back(name);
  for (const auto& [name, text] : got)
    if (!want.count(name)) names.push_back(name + " (not expected)");
  return names;
}

// The files under `sub`, renamed as if they were under `as`.
Files moved(const Files& files, const std::string& sub, const std::string& as) {
  Files out;
  for (const auto& [name, text] : files)
    if (name.rfind(sub + "/", 0) == 0) out[as + name.substr(sub.size())] = text;
  return out;
}

// The value of LAYER.DEF's line whose comment holds `what` set to `value`.
void set_layer(const fs::path& dir, const std::string& what, const std::string& value) {
  std::string layer = read_file(dir / "LAYER.DEF");
  const auto at = layer.find(what);
  ASSERT_NE(at, std::string::npos) << what;
  const auto line = layer.rfind('\n', at) + 1;
  const auto end = layer.find(' ', line);
  layer.replace(line, end - line, value);
  write_file(dir / "LAYER.DEF", layer);
}

void copy_tree(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& e : fs::directory_iterator(to)) fs::remove_all(e.path());
  fs::copy(from, to, fs::copy_options::recursive);
}

// Runs tesk (with faults: tesk_swap_faults) in `dir` on one thread.
RunResult tesk(const fs::path& dir, const std::string& faults = "", const std::string& log = "") {
  std::map<std::string, std::string> env = {
      {"TAVRIK_DIR", data_path("sk").string()}, {"OPENBLAS_NUM_THREADS", "1"}, {"TESK_THREADS", "1"}};
  if (!faults.empty()) env["TESK_SWAP_FAULT"] = faults;
  if (!log.empty()) env["TESK_SWAP_LOG"] = log;
  return run_program(TESK_SWAP_FAULTS_BINARY, "", read_file(dir / "tesk.in"), dir, env);
}

const std::string io_error = "Input/output error";

class SwapFailures : public ::testing::Test {
 protected:
  // The working directory after the call before (earlier), and after the
  // call under test run from it without fault (whole), with its steps.
  static void SetUpTestSuite() {
    earlier_dir = std::make_unique<TempDir>();
    whole_dir = std::make_unique<TempDir>();
    const fs::path e = earlier_dir->path();
    fs::copy(example, e, fs::copy_options::recursive);
    std::string modes = read_file(e / "MODES.DEF");
    modes.replace(0, 5, "1 1 1");
    write_file(e / "MODES.DEF", modes);
    set_layer(e, "bias (eV)", "0.2");
    // A third of the example's grid points, still fine against its
    // softest mode: the swaps do not depend on the grid, and the suite runs
    // the call some forty times.
    set_layer(e, "energy step (eV)", "0.0015");
    const RunResult first = tesk(e);
    ASSERT_EQ(first.status, 0) << first.err;
    // The phonon stage does not depend on the bias: the call before's
    // LDSP holds a file more, and its rate of mode 1 is another, so that
    // they can be told from the call's own.
    write_file(e / "LDSP" / "of_the_call_before", "earlier\n");
    std::string jq = read_file(e / "Jq.dat");
    jq.replace(0, jq.find('\n'), "    1000.0");
    write_file(e / "Jq.dat", jq);
    write_file(e / "MODES.DEF", read_file(example / "MODES.DEF"));
    set_layer(e, "bias (eV)", "0.1");
    copy_tree(e, whole_dir->path());
    const TempDir log_dir;
    const fs::path log = log_dir / "steps.log";
    const RunResult whole = tesk(whole_dir->path(), "", log.string());
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::ifstream in(log);
    steps.clear();
    for (std::string line; std::getline(in, line);) steps.push_back(line.substr(line.find(' ') + 1));
  }
  static void TearDownTestSuite() {
    earlier_dir.reset();
    whole_dir.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(earlier_dir && whole_dir);
    copy_tree(earlier_dir->path(), dir.path());
    earlier = files_of(dir.path());
    whole = files_of(whole_dir->path());
  }
  // The files of `sub` in the working directory, as the earlier or whole
  // run left them under `as`.
  std::vector<std::string> differs_from(const Files& run, const std::string& sub, const std::string& as) const {
    return differences(files_of(dir.path(), as), moved(run, sub, as));
  }

  static std::unique_ptr<TempDir> earlier_dir, whole_dir;
  static std::vector<std::string> steps;  // "<kind> <from> [<to>]" in order
  TempDir dir;
  Files earlier, whole;
};

std::unique_ptr<TempDir> SwapFailures::earlier_dir, SwapFailures::whole_dir;
std::vector<std::string> SwapFailures::steps;

const std::vector<std::string> none;

}  // namespace

// A kill before any step of the swaps (the store's, LDSP's, the result
// files'), then a rerun of the same call: the files are those of the
// uninterrupted call, the stale current/cinout.dat gone. The rerun's
// LDSPold is the earlier LDSP or, when the killed call had put its own in
// place, that one (the same as the rerun's).
TEST_F(SwapFailures, KillAtAnySwapStepThenRerunGivesTheUninterruptedFiles) {
  for (const char* step : {"move SelfEneR SelfEneR.old", "move SelfEneR.new SelfEneR", "remove SelfEneR.old",
                           "move LDSP LDSPold", "move LDSP.new LDSP", "remove current/cinout.dat",
                           "move current/Itot.dat.new current/Itot.dat", "move Jq.dat.new Jq.dat"})
    EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
  Files outside_ldspold = whole;
  std::erase_if(outside_ldspold, [](const auto& f) { return f.first.rfind("LDSPold/", 0) == 0; });
  for (std::size_t n = 1; n <= steps.size(); ++n) {
    SCOPED_TRACE("killed at step " + std::to_string(n) + ": " + steps[n - 1]);
    copy_tree(earlier_dir->path(), dir.path());
    const RunResult killed = tesk(dir.path(), std::to_string(n) + "=kill");
    ASSERT_EQ(killed.status, 128 + SIGKILL) << "not killed: " << killed.err;  // the shell's status
    const RunResult rerun = tesk(dir.path());
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    Files got = files_of(dir.path());
    const Files ldspold = files_of(dir.path(), "LDSPold");
    std::erase_if(got, [](const auto& f) { return f.first.rfind("LDSPold/", 0) == 0; });
    EXPECT_EQ(differences(got, outside_ldspold), none);
    EXPECT_TRUE(differences(ldspold, moved(whole, "LDSPold", "LDSPold")).empty() ||
                differences(ldspold, moved(whole, "LDSP", "LDSPold")).empty());
  }
}

// A step of the store's swap that fails: the run stops (status 1) saying
// where the one complete store is that survives, the earlier or the new
// one; the results stay those of the call before; and the next call finds
// the store where the message said (a call that loads it for its own grid
// gets that grid's current).
TEST_F(SwapFailures, FailedStoreSwapKeepsOneCompleteStore) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& dir);
    std::string faults;
    std::string message;
    const char* survivor;              // where the store is after the run
    bool earlier_store;                // the survivor is the earlier store (or the new one)
    bool before_work;                  // the run stops before the phonon stage and the store
    std::vector<std::string> present;  // the store's names that exist after the run
  };
  const auto no_change = [](const fs::path&) {};
  const auto leftover_beside = [](const fs::path& d) {
    fs::copy(d / "SelfEneR", d / "SelfEneR.old", fs::copy_options::recursive);
  };
  const auto leftover_alone = [](const fs::path& d) { fs::rename(d / "SelfEneR", d / "SelfEneR.old"); };
  const Case cases[] = {
      {"the old store cannot be moved aside",
       no_change,
       "move SelfEneR=EIO",
       "ERROR SelfEneR: the old store cannot be moved aside to SelfEneR.old (" + io_error +
           "); the store stays as it was in SelfEneR, the new one is discarded",
       "SelfEneR",
       true,
       false,
       {"SelfEneR"}},
      {"the new store cannot take its name: the old one takes it back",
       no_change,
       "move SelfEneR.new=EIO",
       "ERROR SelfEneR.new: the new store cannot take the name SelfEneR (" + io_error +
           "); the store stays as it was in SelfEneR",
       "SelfEneR",
       true,
       false,
       {"SelfEneR"}},
      {"neither the new store nor the old one can take the name",
       no_change,
       "move SelfEneR.new=EIO;move SelfEneR.old=EIO",
       "ERROR SelfEneR.new: the new store cannot take the name SelfEneR (" + io_error +
           "); the earlier store is whole in SelfEneR.old (it cannot take its name again: " + io_error +
           "), which the next call puts back as SelfEneR",
       "SelfEneR.old",
       true,
       false,
       {"SelfEneR.old"}},
      {"a first store that cannot take its name",
       [](const fs::path& d) { fs::remove_all(d / "SelfEneR"); },
       "move SelfEneR.new=EIO",
       "ERROR SelfEneR.new: the new store cannot take the name SelfEneR (" + io_error +
           "); the new store is whole in SelfEneR.new, which the next call puts in place",
       "SelfEneR.new",
       false,
       false,
       {"SelfEneR.new"}},
      {"a leftover SelfEneR.old beside the store that cannot be removed",
       leftover_beside,
       "remove SelfEneR.old=EIO",
       "ERROR SelfEneR.old: the store an interrupted call replaced cannot be removed (" + io_error +
           "); the store is in SelfEneR",
       "SelfEneR",
       true,
       true,
       {"SelfEneR", "SelfEneR.old"}},
      {"a leftover SelfEneR.old alone that cannot take the name SelfEneR again",
       leftover_alone,
       "move SelfEneR.old=EIO",
       "ERROR SelfEneR.old: the store of an interrupted call cannot take the name SelfEneR again (" + io_error +
           "); the store is whole in SelfEneR.old",
       "SelfEneR.old",
       true,
       true,
       {"SelfEneR.old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    copy_tree(earlier_dir->path(), dir.path());
    c.prepare(dir.path());
    const RunResult r = tesk(dir.path(), c.faults);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Computation of Contact Self Energies") == std::string::npos, c.before_work);
    const Files& source = c.earlier_store ? earlier : whole;
    EXPECT_EQ(differs_from(source, "SelfEneR", c.survivor), none);
    for (const char* name : {"SelfEneR", "SelfEneR.old", "SelfEneR.new"})
      EXPECT_EQ(fs::exists(dir / name), std::find(c.present.begin(), c.present.end(), name) != c.present.end()) << name;
    for (const char* results : {"current", "POWER", "LDSP"}) EXPECT_EQ(differs_from(earlier, results, results), none);
    EXPECT_EQ(read_file(dir / "Jq.dat"), earlier.at("Jq.dat"));

    // The next call loads the surviving store for the grid it was built for.
    set_layer(dir.path(), "compute contact self-energies", "0");
    if (c.earlier_store) set_layer(dir.path(), "bias (eV)", "0.2");
    const RunResult next = tesk(dir.path());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(differs_from(source, "SelfEneR", "SelfEneR"), none);
    EXPECT_EQ(read_file(dir / "current/current.dat"), source.at("current/current.dat"));
  }
}

// The store it replaced cannot be removed once the new one is in place:
// the call goes on with a warning, and the next call removes it before its
// work.
TEST_F(SwapFailures, ReplacedStoreThatCannotBeRemovedIsLeftForTheNextCall) {
  const RunResult r = tesk(dir.path(), "remove SelfEneR.old=EIO");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("WARNING: SelfEneR.old, the store replaced, cannot be removed (" + io_error +
                       "); the next call removes it"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(differs_from(whole, "SelfEneR", "SelfEneR"), none);
  EXPECT_EQ(differs_from(earlier, "SelfEneR", "SelfEneR.old"), none);
  EXPECT_EQ(read_file(dir / "current/current.dat"), whole.at("current/current.dat"));
  const RunResult next = tesk(dir.path());
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(fs::exists(dir / "SelfEneR.old"));
  EXPECT_EQ(differs_from(whole, "SelfEneR", "SelfEneR"), none);
}

// A step of the LDSP swap that fails, or one of an LDSPold the earlier
// call left: every result stays as the call before left it, its LDSP in
// place or, when it cannot be moved back, in LDSPold, which the next call
// puts back before its work. The store rebuilt by the call stays: it is
// complete, with its own description.
TEST_F(SwapFailures, FailedLdspSwapLeavesTheResultsOfTheCallBefore) {
  struct Case {
    const char* what;
    bool with_ldspold;  // the earlier call left an LDSPold (a copy of its LDSP)
    std::string faults;
    std::string message;
    const char* ldsp_in;  // where the earlier LDSP is
  };
  const std::string before = "every result stays as the call before left it";
  const Case cases[] = {
      {"LDSPold cannot be removed", true, "remove LDSPold=EIO",
       "ERROR LDSPold: cannot be removed (" + io_error + "); " + before, "LDSP"},
      {"LDSP cannot be moved aside", false, "move LDSP=EIO",
       "ERROR LDSP: cannot be moved aside to LDSPold (" + io_error + "); " + before + " (LDSPold is removed)", "LDSP"},
      {"the new LDSP cannot take its name", false, "move LDSP.new=EIO",
       "ERROR LDSP.new: cannot take the name LDSP (" + io_error + "); " + before + " (LDSPold is removed)", "LDSP"},
      {"nor the earlier one its name again", false, "move LDSP.new=EIO;move LDSPold=EIO",
       "ERROR LDSP.new: cannot take the name LDSP (" + io_error + "); " + before +
           ", its LDSP in LDSPold (it cannot take its name again: " + io_error +
           "), which the next call puts back as LDSP",
       "LDSPold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    copy_tree(earlier_dir->path(), dir.path());
    if (c.with_ldspold) fs::copy(dir / "LDSP", dir / "LDSPold", fs::copy_options::recursive);
    const RunResult r = tesk(dir.path(), c.faults);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(differs_from(earlier, "LDSP", c.ldsp_in), none);
    EXPECT_EQ(fs::exists(dir / "LDSP"), c.ldsp_in == std::string("LDSP"));
    EXPECT_EQ(fs::exists(dir / "LDSPold"), c.with_ldspold || c.ldsp_in == std::string("LDSPold"));
    for (const char* results : {"current", "POWER"}) EXPECT_EQ(differs_from(earlier, results, results), none);
    EXPECT_EQ(read_file(dir / "Jq.dat"), earlier.at("Jq.dat"));
    EXPECT_EQ(differs_from(whole, "SelfEneR", "SelfEneR"), none);
  }

  // The LDSP left in LDSPold takes its name again before the next call's
  // work, also in a call that does not run the phonon stage (it reads
  // Jq.dat).
  set_layer(dir.path(), "read Jq.dat", "1");
  const RunResult next = tesk(dir.path());
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(differs_from(earlier, "LDSP", "LDSP"), none);
  EXPECT_FALSE(fs::exists(dir / "LDSPold"));
}

// Every result file of a family is of one call: one the call does not
// write is removed (current/cinout.dat without traces, current/Itot.dat
// without population step), Jq.dat is kept when the call reads it. A file
// that cannot be put in place, or an earlier one that cannot be removed,
// stops the run naming it and what is left; the earlier file at a place
// the call could not fill is removed, every other result is the call's.
TEST_F(SwapFailures, ResultsInPlaceAreOfOneCall) {
  const RunResult r = tesk(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "current/cinout.dat"));
  EXPECT_EQ(read_file(dir / "current/Itot.dat"), whole.at("current/Itot.dat"));
  set_layer(dir.path(), "population steps", "0");
  set_layer(dir.path(), "read Jq.dat", "1");
  const RunResult without_step = tesk(dir.path());
  ASSERT_EQ(without_step.status, 0) << without_step.err;
  EXPECT_EQ(read_file(dir / "current/current.dat"), "   0.100000000000000       0.000000000000000E+000\n");
  EXPECT_FALSE(fs::exists(dir / "current/Itot.dat"));
  EXPECT_EQ(read_file(dir / "Jq.dat"), whole.at("Jq.dat"));
  EXPECT_EQ(differs_from(whole, "LDSP", "LDSP"), none);

  struct Case {
    const char* what;
    std::string faults;
    std::string message;
    std::vector<std::string> unplaced;  // places left empty (their result in <name>.new when staged)
  };
  const std::string tail = "; every other result in place is one of this call";
  const Case cases[] = {
      {"a staged file that cannot take its place",
       "move current/Itot.dat.new=EIO",
       "ERROR transport: results cannot be put in place: current/Itot.dat (" + io_error +
           "; this call's is left in current/Itot.dat.new, the earlier one is removed)" + tail,
       {"current/Itot.dat"}},
      {"and an earlier file that cannot be removed either",
       "move current/Itot.dat.new=EIO;remove current/Itot.dat=EIO",
       "ERROR transport: results cannot be put in place: current/Itot.dat (" + io_error +
           "; this call's is left in current/Itot.dat.new, the earlier one cannot be removed either (" + io_error +
           "))" + tail,
       {}},
      {"an earlier file the call does not write that cannot be removed",
       "remove current/cinout.dat=EIO",
       "ERROR transport: results cannot be put in place: current/cinout.dat (" + io_error +
           "; it is of an earlier call, which this call did not write again)" + tail,
       {}},
      {"two files",
       "move current/Itot.dat.new=EIO;move Jq.dat.new=ENOSPC",
       "ERROR transport: results cannot be put in place: current/Itot.dat (" + io_error +
           "; this call's is left in current/Itot.dat.new, the earlier one is removed), Jq.dat (No space left on "
           "device; this call's is left in Jq.dat.new, the earlier one is removed)" +
           tail,
       {"current/Itot.dat", "Jq.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    copy_tree(earlier_dir->path(), dir.path());
    const RunResult failed = tesk(dir.path(), c.faults);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    for (const char* name : {"current/current.dat", "current/Itot.dat", "current/cinout.dat", "POWER/power.dat",
                             "POWER/config.dat", "Jq.dat"}) {
      SCOPED_TRACE(name);
      const bool unplaced = std::find(c.unplaced.begin(), c.unplaced.end(), name) != c.unplaced.end();
      const bool faulted = c.faults.find(name) != std::string::npos;
      if (unplaced) {
        EXPECT_FALSE(fs::exists(dir / name));
        EXPECT_EQ(read_file(dir / (std::string(name) + ".new")), whole.at(name));
      } else if (faulted) {
        EXPECT_EQ(read_file(dir / name), earlier.at(name)) << "the earlier file, named in the message";
      } else if (whole.count(name)) {
        EXPECT_EQ(read_file(dir / name), whole.at(name));
      } else {
        EXPECT_FALSE(fs::exists(dir / name));
      }
    }
    EXPECT_EQ(differs_from(whole, "LDSP", "LDSP"), none);
  }
}

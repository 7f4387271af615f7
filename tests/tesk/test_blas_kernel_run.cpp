// tesk on OpenBLAS's generic kernel runs itself once more with the kernel
// the CPU supports, and nobody can tell: standard output and error, every
// file and the exit status are those of a run with that kernel set by hand,
// and a kernel the user set is kept. The test seam
// TESK_TEST_SEAM_GENERIC_BLAS_KERNEL makes the kernel the library chose
// count as the generic one, so that the second execution happens on this
// CPU too; OpenBLAS names its kernel on standard error each time it is
// loaded (OPENBLAS_VERBOSE=2, "Core: <name>"), which counts the executions.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/blas_kernel.h"
#include "support/test_support.h"

extern "C" char* openblas_get_corename(void) __attribute__((weak));

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The dialogue of a methane run on `structure` (string pieces appended
// one by one: GCC 12 warns falsely, -Wrestrict, on literals added to a
// temporary string), then `after`.
std::string dialogue(const std::string& structure, const std::string& after) {
  std::string s = "6 1e-4 T 1e-7 F\n'";
  s += structure;
  s += "'\n0.0\n5\n'out'\n2 1\n'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";
  s += after;
  return s;
}

// A run as the user sees it: the kernels OpenBLAS reported, one per load,
// and everything else.
struct Seen {
  std::vector<std::string> kernels;
  std::string err;  // standard error without the kernel lines
  std::string out;  // standard output, the transport call's run time left out
  int status = -1;
  std::map<std::string, std::string> files;  // every file of the working directory by its path there, but the lock
};

Seen seen(const RunResult& r, const fs::path& dir) {
  Seen s;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    if (line.starts_with("Core: "))
      s.kernels.push_back(line.substr(6));
    else
      s.err += line + "\n";
  }
  s.out = without_run_time(r.out);
  s.status = r.status;
  s.files = files_under(dir);
  // The run lock names the run's process, another in each run.
  s.files.erase(".tesk.lock");
  return s;
}

// tesk in a fresh methane directory without the file `removed` (if
// any), with `input` on standard input (a file: had the first execution
// read from it, the second would start further on) and the environment
// `env` beside OPENBLAS_VERBOSE=2.
Seen tesk(const std::string& input, const std::string& removed, std::map<std::string, std::string> env) {
  TempDir dir;
  copy_methane_run(dir.path());
  if (!removed.empty()) fs::remove(dir / removed);
  env.insert({{"-TAVRIK_DIR", ""}, {"OPENBLAS_VERBOSE", "2"}});
  return seen(run_program(TESK_BINARY, "", input, dir.path(), env), dir.path());
}

struct RunCase {
  const char* what;
  std::string input;
  std::string removed;  // from the working directory
  int status;
};

// A single point with the coupling matrices of the nine vibrations of
// MODES.DEF and the transport call.
const std::string single_point = "1.0 300 0 0 1\nT 9 0.01 F\n";

const RunCase run_cases[] = {
    // The result files of every stage.
    {"single point", dialogue("methane.xyz", single_point), "", 0},
    // The program's own stop on an error: the mode list asked for is missing.
    {"MODES.DEF missing", dialogue("methane.xyz", single_point), "MODES.DEF", 1},
    // An error of the text layer: the structure file is missing.
    {"structure file missing", dialogue("nothere.xyz", ""), "", 2},
};

class BlasKernelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (openblas_get_corename == nullptr) GTEST_SKIP() << "not OpenBLAS: the kernel is not chosen";
    const auto k = cmn::faster_blas_kernel("Prescott", cmn::this_cpu_features(), false);
    if (!k) GTEST_SKIP() << "this CPU has no kernel beyond the generic one";
    kernel = std::string(*k);
  }
  std::string kernel;
};

}  // namespace

TEST_F(BlasKernelRun, SecondExecutionIsInvisible) {
  for (const RunCase& c : run_cases) {
    SCOPED_TRACE(c.what);
    const Seen by_hand = tesk(c.input, c.removed, {{"OPENBLAS_CORETYPE", kernel}});
    const Seen chosen =
        tesk(c.input, c.removed, {{"-OPENBLAS_CORETYPE", ""}, {"TESK_TEST_SEAM_GENERIC_BLAS_KERNEL", "1"}});
    ASSERT_EQ(by_hand.kernels, std::vector<std::string>{kernel}) << "OpenBLAS names its kernel once per load";
    // Loaded twice, the second time with the kernel chosen.
    ASSERT_EQ(chosen.kernels.size(), 2u);
    EXPECT_EQ(chosen.kernels[1], kernel);
    EXPECT_EQ(chosen.status, c.status) << chosen.err;
    EXPECT_EQ(chosen.status, by_hand.status);
    EXPECT_EQ(chosen.out, by_hand.out);
    EXPECT_EQ(chosen.err, by_hand.err);
    EXPECT_EQ(chosen.files, by_hand.files);
  }
}

// A kernel in the environment wins, whatever it is: the program is loaded
// once, with that kernel.
TEST_F(BlasKernelRun, KernelTheUserSetIsKept) {
  for (const char* user : {"Prescott", "Nehalem"}) {
    SCOPED_TRACE(user);
    const Seen s = tesk(dialogue("methane.xyz", single_point), "",
                        {{"OPENBLAS_CORETYPE", user}, {"TESK_TEST_SEAM_GENERIC_BLAS_KERNEL", "1"}});
    EXPECT_EQ(s.kernels, std::vector<std::string>{user});
    EXPECT_EQ(s.status, 0) << s.err;
  }
}

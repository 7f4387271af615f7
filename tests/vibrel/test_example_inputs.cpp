// The example input set under examples/vibrel is the methane model's
// (regenerate it deliberately with TESK_UPDATE_GOLDEN=1), and vibrel runs
// on it with its answer file, writing the mode files tesk reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "support/test_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel_output.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Checks that the example input set is exactly what the methane model and the answer file
// generate, and that vibrel runs on a copy of it. Both tests build or copy the set in a temporary
// directory; the first compares file names and contents with the example directory, refreshing
// that directory first when TESK_UPDATE_GOLDEN is 1.
const fs::path example_dir = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "vibrel";
const std::string answers = "5 T T                      atoms, project translations and rotations, mode vectors\n";

// The generated set: the model's input files and the answer file.
void generate(const fs::path& dir) {
  vibrel_model::write_inputs(vibrel_model::methane(), dir);
  write_file(dir / "vibrel.in", answers);
}

std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "README.md") names.insert(e.path().filename().string());
  return names;
}

TEST(ExampleInputs, MethaneSetMatchesTheModel) {
  TempDir dir;
  generate(dir.path());
  const char* update = std::getenv("TESK_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(example_dir);
    // Stale files go first, so a file the model no longer writes cannot survive an update and fail
    // the name comparison.
    for (const std::string& name : file_names(example_dir)) fs::remove(example_dir / name);
    for (const std::string& name : file_names(dir.path())) fs::copy_file(dir / name, example_dir / name);
  }
  ASSERT_EQ(file_names(example_dir), file_names(dir.path()));
  for (const std::string& name : file_names(dir.path()))
    EXPECT_EQ(read_file(example_dir / name), read_file(dir / name)) << name;
}

TEST(ExampleInputs, VibrelRunsOnTheExample) {
  TempDir dir;
  for (const auto& e : fs::directory_iterator(example_dir)) fs::copy_file(e.path(), dir / e.path().filename());
  const RunResult r = run_program(VIBREL_BINARY, "", read_file(dir / "vibrel.in"), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto ev = vibrel_test::read_column(dir / "ev.out");
  // Five atoms give 3 * 5 = 15 modes; the first six, the rigid motions, must be near zero, the
  // other nine above 500.
  ASSERT_EQ(ev.size(), 15u);
  for (int k = 0; k < 6; ++k) EXPECT_LT(std::fabs(ev[k]), 0.01);
  for (int k = 6; k < 15; ++k) EXPECT_GT(ev[k], 500.0);
  EXPECT_EQ(vibrel_test::read_column(dir / "es.out").size(), 15u * 5u * 4u);
}

}  // namespace

// The phonon inputs of the example under examples/junction are those of a
// spring model of its structure (regenerate them deliberately with
// TESK_UPDATE_GOLDEN=1): a chain of four carbon atoms between two wires of
// metal atoms, stiff along the chain and soft across it. The phonon system
// is the molecule and the first contact (atoms 1 to 10); tesk's mode files
// ev.out and es.out are the molecule's modes, the same as phph/evmol.out
// and phph/esmol.out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "transport/phonon_junction.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path example_dir = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

// Atoms 1-4 carbon (12.01 amu), 5-10 the first metal contact going away
// from atom 4, 11-16 the second going away from atom 1 (58 amu). Springs
// per direction x, y (across the chain) and z (along it), Hartree/Bohr^2.
phonon_testing::Junction junction_model() {
  phonon_testing::Junction j;
  j.natmol = 4;
  j.phonon_atoms = 10;
  j.mass.assign(4, 12.01);
  j.mass.resize(16, 58.0);
  const std::array<double, 3> cc = {0.03, 0.035, 0.35}, cm = {0.006, 0.007, 0.05}, mm = {0.02, 0.022, 0.06};
  for (int a = 1; a <= 3; ++a) j.springs.push_back({a, a + 1, cc});
  j.springs.push_back({4, 5, cm});
  for (int a = 5; a <= 9; ++a) j.springs.push_back({a, a + 1, mm});
  j.springs.push_back({1, 11, cm});
  for (int a = 11; a <= 15; ++a) j.springs.push_back({a, a + 1, mm});
  return j;
}

const char* const generated[] = {"phph/HEAT.DEF",   "phph/MODES.DEF", "phph/Hessiantot.dat",
                                 "phph/hesmol.dat", "phph/evmol.out", "phph/esmol.out",
                                 "ev.out",          "es.out"};

void generate(const fs::path& dir) {
  phonon_testing::HeatSwitches heat;
  heat.nqmol = 12;
  heat.ldens = heat.lldspmol = heat.lldsptot = heat.lacc = true;
  phonon_testing::write_phph(junction_model(), heat, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, dir.string());
  fs::copy_file(dir / "phph/evmol.out", dir / "ev.out");
  fs::copy_file(dir / "phph/esmol.out", dir / "es.out");
}

// The numbers of a mode-vector file (es.out layout), mode by mode: each
// mode's lines (one per atom) in one list.
std::vector<std::vector<double>> modes_of(const std::string& text, int atoms) {
  std::vector<std::vector<double>> modes;
  std::istringstream in(text);
  std::string line;
  for (int l = 0; std::getline(in, line); ++l) {
    if (l % atoms == 0) modes.emplace_back();
    std::istringstream values(line);
    for (double v; values >> v;) modes.back().push_back(v);
  }
  return modes;
}

// The mode vectors agree with the example's up to the sign of each mode,
// which the eigen solver of the linear-algebra library chooses; every
// other file agrees to the byte.
TEST(ExampleJunction, PhononInputsAreTheSpringModels) {
  TempDir dir;
  generate(dir.path());
  const char* update = std::getenv("TESK_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(example_dir / "phph");
    for (const char* name : generated)
      fs::copy_file(dir / name, example_dir / name, fs::copy_options::overwrite_existing);
  }
  for (const char* name : generated) {
    const std::string expected = read_file(example_dir / name), made = read_file(dir / name);
    if (!std::string(name).ends_with("es.out") && !std::string(name).ends_with("esmol.out")) {
      EXPECT_EQ(expected, made) << name;
      continue;
    }
    const auto want = modes_of(expected, 4), got = modes_of(made, 4);
    ASSERT_EQ(want.size(), got.size()) << name;
    for (std::size_t m = 0; m < want.size(); ++m) {
      std::vector<double> flipped(got[m].size());
      for (std::size_t i = 0; i < flipped.size(); ++i) flipped[i] = -got[m][i];
      EXPECT_TRUE(want[m] == got[m] || want[m] == flipped) << name << ", mode " << m + 1;
    }
  }
}

}  // namespace

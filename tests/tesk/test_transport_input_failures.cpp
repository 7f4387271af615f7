// tesk runs whose transport call cannot go on: missing or short inputs of
// the transport driver, a missing or foreign contact self-energy store, a
// result directory that cannot be made, and capacities (contacts, grid
// points that six-digit file names can number) that are refused before the
// driver touches any directory or file. Methane in cluster mode, one
// selected mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string dialogue =
    "6 1e-4 T 1e-7 F\n'methane.xyz'\n0.0\n5\n'out'\n2 1\n'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n"
    "1.0 300 0 0 10\n";

// LAYER.DEF of tests/data/methane with lines replaced (nullopt: removed)
// and, when keep > 0, only its first keep lines.
std::string edited_layer(const std::map<int, std::optional<std::string>>& edits, int keep) {
  std::istringstream in(read_file(data_path("methane/LAYER.DEF")));
  std::string text, line;
  for (int k = 1; std::getline(in, line) && (keep == 0 || k <= keep); ++k) {
    const auto e = edits.find(k);
    if (e == edits.end()) text += line + "\n";
    else if (e->second) text += *e->second + "\n";
  }
  return text;
}

std::string last_line(const std::string& text) {
  const std::string body = text.empty() || text.back() != '\n' ? text : text.substr(0, text.size() - 1);
  return body.substr(body.rfind('\n') + 1);
}

void make_store_dir(const fs::path& d) { fs::create_directory(d / "SelfEneR"); }

// A store whose every file holds `text`: both contacts at every grid point
// (the runs' grids have fewer), so that its content is what is refused.
void write_store(const fs::path& d, const std::string& text) {
  make_store_dir(d);
  for (int j = 0; j < 200; ++j)
    for (int k = 1; k <= 2; ++k) {
      char name[40];
      std::snprintf(name, sizeof name, "SelfEneR_%06d_%06d.dat", j, k);
      write_file(d / "SelfEneR" / name, text);
    }
}

// Why a store with a file missing is refused before it is used.
const std::string incomplete_store =
    "file not found: the stored self-energies are incomplete (compute them again with calcselfener 1)";

// The directories the transport driver makes.
const std::vector<std::string> driver_directories = {"SelfEneR", "SelfPhGreat", "SelfPhLess", "GL", "GG",
                                                      "current",  "POWER"};

struct Case {
  const char* what;
  std::map<int, std::optional<std::string>> layer;  // LAYER.DEF lines replaced or removed
  int keep = 0;                                     // LAYER.DEF cut after this line (0: whole)
  std::string control;                              // ModeControlLine
  std::function<void(const fs::path&)> prepare;     // changes to the working directory
  std::string message;                              // last line on standard error
  int status;
  std::vector<std::string> absent;  // must not exist after the run
};

// The LAYER.DEF lines that matter here: 3 contacts, 4 and 5 their rows,
// 9 energy step, 10 bias (eV), 15 readnq0, 16 calcselfener, 25 readjq.
const char* const one_mode = "T 1 0.01 F\n";

}  // namespace

TEST(TeskTransportInputs, FailuresStopWithTheirMessages) {
  const Case cases[] = {
      {"Jq.dat missing", {}, 0, one_mode, [](const fs::path& d) { fs::remove(d / "Jq.dat"); },
       "ERROR file Jq.dat not found", 1, {}},
      {"Jq.dat missing, no mode selected", {}, 0, "T 0 0.01 F\n", [](const fs::path& d) { fs::remove(d / "Jq.dat"); },
       "ERROR file Jq.dat not found", 1, {}},
      {"Nq0.dat missing", {{15, "1"}}, 0, one_mode, [](const fs::path&) {}, "ERROR file Nq0.dat not found", 1, {}},
      // MODES.DEF selects mode 7: the rate is line 7 of Jq.dat.
      {"Jq.dat shorter than the mode number", {}, 0, one_mode,
       [](const fs::path& d) { write_file(d / "Jq.dat", "1e11\n1e11\n"); }, "tesk: Jq.dat, line 3: end of file", 2, {}},
      {"Nq0.dat empty", {{15, "1"}}, 0, one_mode, [](const fs::path& d) { write_file(d / "Nq0.dat", ""); },
       "tesk: Nq0.dat, line 1: end of file", 2, {}},
      // The bias routine reads LAYER.DEF before the driver and needs more
      // of it: it meets the end of a file that is short for the driver.
      {"LAYER.DEF without readjq", {}, 24, one_mode, [](const fs::path&) {},
       "tesk: LAYER.DEF, line 25: end of file", 2, {}},
      {"stored self-energies asked for, no store", {{16, "0"}}, 0, one_mode, [](const fs::path&) {},
       "tesk: SelfEneR/SelfEneR_000000_000001.dat: " + incomplete_store, 2, {}},
      {"store without the file of a grid point", {{16, "0"}}, 0, one_mode, make_store_dir,
       "tesk: SelfEneR/SelfEneR_000000_000001.dat: " + incomplete_store, 2, {}},
      {"store written for a smaller device", {{16, "0"}}, 0, one_mode,
       [](const fs::path& d) { write_store(d, " (1.0,0.0)\n"); },
       "tesk: SelfEneR/SelfEneR_000000_000001.dat, line 2: end of file", 2, {}},
      // The 8 x 8 values of methane's orbitals and one more.
      {"store written for a larger device", {{16, "0"}}, 0, one_mode,
       [](const fs::path& d) {
         std::string values;
         for (int v = 0; v < 65; ++v) values += " (0.0,-0.1)\n";
         write_store(d, values);
       },
       "tesk: SelfEneR/SelfEneR_000000_000001.dat, line 65: more values than the 8 x 8 of the device", 2, {}},
      {"result directory that is a file", {}, 0, one_mode, [](const fs::path& d) { write_file(d / "POWER", "x\n"); },
       "tesk: POWER/power.dat: cannot create file (Not a directory)", 2, {}},
      // A bias window of 1 eV in steps of 1e-7 eV.
      {"grid beyond six-digit names", {{9, "1e-7"}, {10, "1.0"}}, 0, one_mode, [](const fs::path&) {},
       "transport grid of 13948629 points: more than the 1000000 that six-digit file names can number; increase "
       "the energy step in LAYER.DEF",
       1, driver_directories},
      {"zero energy step", {{9, "0"}}, 0, one_mode, [](const fs::path&) {},
       "transport grid: the energy step of LAYER.DEF gives no finite number of steps across the bias window", 1,
       driver_directories},
      {"one contact", {{3, "1"}, {5, std::nullopt}}, 0, one_mode, [](const fs::path&) {},
       "transport: LAYER.DEF has 1 contact(s); the lesser and greater Green's functions need contacts 1 and 2", 1,
       driver_directories},
      {"no contact", {{3, "0"}, {4, std::nullopt}, {5, std::nullopt}}, 0, one_mode, [](const fs::path&) {},
       "transport: LAYER.DEF has 0 contact(s); the lesser and greater Green's functions need contacts 1 and 2", 1,
       driver_directories},
      {"eleven contacts", {{3, "11"}}, 0, one_mode, [](const fs::path&) {},
       "ERROR LAYER.DEF line 3: number of contacts 11 outside 0..10", 1, driver_directories},
      // readjq 0: the phonon stage computes the rates from the files under
      // phph/, which must exist; a missing file there is created empty by
      // its open, so the read meets its end.
      {"phonon stage without phph/", {{25, "0"}}, 0, one_mode, [](const fs::path&) {},
       "tesk: phph/HEAT.DEF: cannot create file (No such file or directory)", 2, {"LDSP", "phph"}},
      {"phonon stage with an empty phph/", {{25, "0"}}, 0, one_mode,
       [](const fs::path& d) { fs::create_directory(d / "phph"); }, "tesk: phph/HEAT.DEF, line 1: end of file", 2,
       {"LDSP"}},
      {"phonon stage in cluster mode", {{25, "0"}}, 0, one_mode,
       [](const fs::path& d) {
         fs::create_directory(d / "phph");
         write_file(d / "phph" / "HEAT.DEF", "1\nT\nT\nF\nF\nF\nF\nF\n");
       },
       "phonon stage: the first contact of LAYER.DEF is not a real contact (cluster mode)", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_methane_run(dir.path());
    write_file(dir / "LAYER.DEF", edited_layer(c.layer, c.keep));
    c.prepare(dir.path());
    const RunResult r = run_program(TESK_BINARY, "", dialogue + c.control, dir.path(), {{"-TAVRIK_DIR", ""}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(last_line(r.err), c.message) << r.err;
    EXPECT_EQ(r.out.find("TESK ENDED CORRECTLY"), std::string::npos);
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(dir / p)) << p;
  }
}

// A grid too large for the file names is refused before the driver clears
// the stored self-energies of an earlier run.
TEST(TeskTransportInputs, RefusedGridLeavesTheStoreOfAnEarlierRun) {
  TempDir dir;
  copy_methane_run(dir.path());
  const std::string tesk_input = dialogue + one_mode;
  write_file(dir / "LAYER.DEF", edited_layer({}, 0));
  const RunResult first = run_program(TESK_BINARY, "", tesk_input, dir.path(), {{"-TAVRIK_DIR", ""}});
  ASSERT_EQ(first.status, 0) << first.err;
  const fs::path stored = dir / "SelfEneR" / "SelfEneR_000000_000001.dat";
  const std::string store = read_file(stored);
  ASSERT_FALSE(store.empty());

  write_file(dir / "LAYER.DEF", edited_layer({{9, "1e-7"}, {10, "1.0"}}, 0));
  const RunResult refused = run_program(TESK_BINARY, "", tesk_input, dir.path(), {{"-TAVRIK_DIR", ""}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("six-digit file names"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(stored), store);
}

// A selected mode with no damping (Jq = 0 in Jq.dat) in a cluster, where no
// current flows, exchanges nothing: its rates balance at 0/0. The run ends
// normally with the bath population and no power, not with NaN.
TEST(TeskTransportInputs, UndampedModeOfAClusterKeepsItsBathPopulation) {
  TempDir dir;
  copy_methane_run(dir.path());
  std::string jq;
  for (int m = 1; m <= 15; ++m) jq += " 0.0\n";
  write_file(dir / "Jq.dat", jq);
  const RunResult r = run_program(TESK_BINARY, "", dialogue + one_mode, dir.path(), {{"-TAVRIK_DIR", ""}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TESK ENDED CORRECTLY"), std::string::npos);
  EXPECT_EQ(r.out.find("NaN"), std::string::npos);
  const std::string power = read_file(dir / "POWER" / "power.dat");
  EXPECT_EQ(power.find("NaN"), std::string::npos) << power;
  // The row of the mode: index, wavenumber, population, Eq, Aq, Rq, power.
  const auto header = r.out.find(" Index  w(cm^1)");
  ASSERT_NE(header, std::string::npos) << r.out;
  std::istringstream row(r.out.substr(r.out.find('\n', header) + 1));
  int q = 0;
  double wavenumber = 0.0, nq = 0.0, eq = 1.0, aq = 1.0, rq = 1.0, nw = 1.0;
  row >> q >> wavenumber >> nq >> eq >> aq >> rq >> nw;
  EXPECT_EQ(q, 1);
  EXPECT_EQ(eq + aq + rq + nw, 0.0);
  // The Bose-Einstein population of the mode at the bath temperature.
  const double bath = 1.0 / (std::exp((wavenumber / 219475.0) / (3.16683e-06 * 300.0)) - 1.0);
  EXPECT_NEAR(nq, bath, 3e-4 * bath);  // four printed digits
}

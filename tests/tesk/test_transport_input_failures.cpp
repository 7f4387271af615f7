// tesk runs whose transport call cannot go on: missing or short inputs of
// the transport driver, a missing or foreign contact self-energy store, a
// result directory that cannot be made, and capacities (contacts, grid
// points that six-digit file names can number) that are refused before the
// driver touches any directory or file (methane in cluster mode, one
// selected mode, and the junction example); then, on the junction after
// complete calls, calls that stop once they have begun to write, which
// leave the results of the complete calls as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "common/text/record_file.h"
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
    if (e == edits.end())
      text += line + "\n";
    else if (e->second)
      text += *e->second + "\n";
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
const std::vector<std::string> driver_directories = {"SelfEneR", "SelfPhGreat", "SelfPhLess", "GL",
                                                     "GG",       "current",     "POWER"};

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
      {"Jq.dat missing",
       {},
       0,
       one_mode,
       [](const fs::path& d) { fs::remove(d / "Jq.dat"); },
       "ERROR file Jq.dat not found",
       1,
       {}},
      {"Jq.dat missing, no mode selected",
       {},
       0,
       "T 0 0.01 F\n",
       [](const fs::path& d) { fs::remove(d / "Jq.dat"); },
       "ERROR file Jq.dat not found",
       1,
       {}},
      {"Nq0.dat missing", {{15, "1"}}, 0, one_mode, [](const fs::path&) {}, "ERROR file Nq0.dat not found", 1, {}},
      // MODES.DEF selects mode 7: the rate is line 7 of Jq.dat.
      {"Jq.dat shorter than the mode number",
       {},
       0,
       one_mode,
       [](const fs::path& d) { write_file(d / "Jq.dat", "1e11\n1e11\n"); },
       "tesk: Jq.dat, line 3: end of file",
       2,
       {}},
      {"Nq0.dat empty",
       {{15, "1"}},
       0,
       one_mode,
       [](const fs::path& d) { write_file(d / "Nq0.dat", ""); },
       "tesk: Nq0.dat, line 1: end of file",
       2,
       {}},
      // The bias routine reads LAYER.DEF before the driver and needs more
      // of it: it meets the end of a file that is short for the driver.
      {"LAYER.DEF without readjq",
       {},
       24,
       one_mode,
       [](const fs::path&) {},
       "tesk: LAYER.DEF, line 25: end of file",
       2,
       {}},
      {"stored self-energies asked for, no store",
       {{16, "0"}},
       0,
       one_mode,
       [](const fs::path&) {},
       "tesk: SelfEneR/SelfEneR_000000_000001.dat: " + incomplete_store,
       2,
       {}},
      {"store without the file of a grid point",
       {{16, "0"}},
       0,
       one_mode,
       make_store_dir,
       "tesk: SelfEneR/SelfEneR_000000_000001.dat: " + incomplete_store,
       2,
       {}},
      {"store written for a smaller device",
       {{16, "0"}},
       0,
       one_mode,
       [](const fs::path& d) { write_store(d, " (1.0,0.0)\n"); },
       "tesk: SelfEneR/SelfEneR_000000_000001.dat, line 2: end of file",
       2,
       {}},
      // The 8 x 8 values of methane's orbitals and one more.
      {"store written for a larger device",
       {{16, "0"}},
       0,
       one_mode,
       [](const fs::path& d) {
         std::string values;
         for (int v = 0; v < 65; ++v) values += " (0.0,-0.1)\n";
         write_store(d, values);
       },
       "tesk: SelfEneR/SelfEneR_000000_000001.dat, line 65: more values than the 8 x 8 of the device",
       2,
       {}},
      {"store description that is a directory",
       {{16, "0"}},
       0,
       one_mode,
       [](const fs::path& d) {
         make_store_dir(d);
         fs::create_directory(d / "SelfEneR" / "DESCRIPTION.txt");
       },
       "tesk: SelfEneR/DESCRIPTION.txt: is a directory, not a file",
       2,
       {"GL", "current"}},
      {"result directory that is a file",
       {},
       0,
       one_mode,
       [](const fs::path& d) { write_file(d / "POWER", "x\n"); },
       "ERROR POWER: exists and is not a directory; the transport driver writes its files there",
       1,
       {"SelfEneR", "GL", "current"}},
      // A bias window of 1 eV in steps of 1e-7 eV.
      {"grid beyond six-digit names",
       {{9, "1e-7"}, {10, "1.0"}},
       0,
       one_mode,
       [](const fs::path&) {},
       "transport grid of 13948629 points: more than the 1000000 that six-digit file names can number; the bias "
       "window of 1 eV (bias 1 eV) takes 10000000 steps of 1e-07 eV; increase the energy step in LAYER.DEF",
       1,
       driver_directories},
      {"zero energy step",
       {{9, "0"}},
       0,
       one_mode,
       [](const fs::path&) {},
       "ERROR LAYER.DEF line 9: energy step 0 not above 0",
       1,
       driver_directories},
      // Methane as a transport structure: C is the device, each H atom
      // (one orbital) a layer of the contacts.
      {"principal layers of 1 orbital after a bound layer",
       {{4, "2 4 3"}, {5, "5 5 0"}, {6, "1 1"}},
       0,
       one_mode,
       [](const fs::path&) {},
       "ERROR LAYER.DEF line 4: contact 1 (atoms 2..4) leaves 1 orbital(s) for its two principal layers; they "
       "need at least 2",
       1,
       driver_directories},
      {"one contact",
       {{3, "1"}, {5, std::nullopt}},
       0,
       one_mode,
       [](const fs::path&) {},
       "transport: LAYER.DEF has 1 contact(s); the lesser and greater Green's functions need contacts 1 and 2",
       1,
       driver_directories},
      {"no contact",
       {{3, "0"}, {4, std::nullopt}, {5, std::nullopt}},
       0,
       one_mode,
       [](const fs::path&) {},
       "transport: LAYER.DEF has 0 contact(s); the lesser and greater Green's functions need contacts 1 and 2",
       1,
       driver_directories},
      {"eleven contacts",
       {{3, "11"}},
       0,
       one_mode,
       [](const fs::path&) {},
       "ERROR LAYER.DEF line 3: number of contacts 11 outside 0..10",
       1,
       driver_directories},
      // readjq 0: the phonon stage computes the rates from the files under
      // phph/, which must exist; a missing file there reads as empty, so the
      // read meets its end, and is not created.
      {"phonon stage without phph/",
       {{25, "0"}},
       0,
       one_mode,
       [](const fs::path&) {},
       "tesk: phph/HEAT.DEF, line 1: end of file",
       2,
       {"LDSP", "phph"}},
      {"phonon stage with an empty phph/",
       {{25, "0"}},
       0,
       one_mode,
       [](const fs::path& d) { fs::create_directory(d / "phph"); },
       "tesk: phph/HEAT.DEF, line 1: end of file",
       2,
       {"LDSP", "phph/HEAT.DEF"}},
      {"phonon stage in cluster mode",
       {{25, "0"}},
       0,
       one_mode,
       [](const fs::path& d) {
         fs::create_directory(d / "phph");
         write_file(d / "phph" / "HEAT.DEF", "1\nT\nT\nF\nF\nF\nF\nF\n");
       },
       "phonon stage: the first contact of LAYER.DEF is not a real contact (cluster mode)",
       1,
       {"LDSP"}},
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

namespace {

// The junction example: a carbon chain (atoms 1-4) between two metal wires
// (contacts 5-10 and 11-16), its twelve modes loaded from COUPL files
// without records (zero matrices, so that the energy stage takes a
// second), the phonon stage's inputs under phph/, on a grid of 0.01 eV
// around a Fermi energy of -4.5 eV (101 points, which the expected
// messages name).
const fs::path junction_dir = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

// Lines of a file replaced (nullopt: removed).
using LineEdits = std::map<int, std::optional<std::string>>;

void edit_lines(const fs::path& file, const LineEdits& edits) {
  std::istringstream in(read_file(file));
  std::string text, line;
  for (int k = 1; std::getline(in, line); ++k) {
    const auto e = edits.find(k);
    if (e == edits.end())
      text += line + "\n";
    else if (e->second)
      text += *e->second + "\n";
  }
  write_file(file, text);
}

void copy_junction_run(const fs::path& d) {
  fs::copy(junction_dir, d, fs::copy_options::recursive);
  // tesk.in line 12, the ModeControlLine: the twelve modes, matrices loaded.
  edit_lines(d / "tesk.in", {{12, "T 12 0.01 T"}});
  // LAYER.DEF lines 9 and 13: the energy step and the Fermi energy (eV).
  edit_lines(d / "LAYER.DEF", {{9, "0.01"}, {13, "-4.5"}});
  fs::create_directory(d / "COUPL");
  for (int m = 1; m <= 12; ++m) {
    char name[32];
    std::snprintf(name, sizeof name, "COUPLMAT%04d.DAT", m);
    write_file(d / "COUPL" / name, "");
  }
}

RunResult run_junction(const fs::path& d) {
  return run_program(TESK_BINARY, "", read_file(d / "tesk.in"), d,
                     {{"TAVRIK_DIR", data_path("sk").string()}, {"OPENBLAS_NUM_THREADS", "1"}});
}

// Results of earlier transport calls, which a refused call must leave.
void write_earlier_results(const fs::path& d) {
  for (const char* dir : {"current", "POWER", "SelfEneR", "LDSP", "LDSPold"}) fs::create_directory(d / dir);
  write_file(d / "current" / "current.dat", "earlier\n");
  write_file(d / "POWER" / "power.dat", "earlier\n");
  write_file(d / "SelfEneR" / "SelfEneR_000000_000001.dat", "earlier\n");
  write_file(d / "LDSP" / "Pscat.dat", "earlier\n");
  write_file(d / "LDSPold" / "Pscat.dat", "even earlier\n");
  write_file(d / "Jq.dat", "earlier\n");
}

// Everything under the places a transport call writes: the path of every
// file with its content, of every directory with "<dir>".
std::map<std::string, std::string> transport_places(const fs::path& d) {
  std::map<std::string, std::string> seen;
  const auto note = [&](const fs::path& p) {
    seen[fs::relative(p, d).string()] = fs::is_directory(p) ? "<dir>" : read_file(p);
  };
  for (const char* place : {"SelfEneR", "SelfPhGreat", "SelfPhLess", "GL", "GG", "current", "POWER", "LDSP", "LDSPold",
                            "Jq.dat", "COUPL"}) {
    const fs::path p = d / place;
    if (!fs::exists(p)) continue;
    note(p);
    if (fs::is_directory(p))
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(p)) note(e.path());
  }
  return seen;
}

// The rates of the twelve modes, one a line, line `line` holding `rate`.
std::string rates_with(int line, const std::string& rate) {
  std::string text;
  for (int m = 1; m <= 12; ++m) text += (m == line ? rate : std::string("1e11")) + "\n";
  return text;
}

struct JunctionCase {
  const char* what;
  std::map<std::string, LineEdits> edits;        // per file of the working directory
  std::function<void(const fs::path&)> prepare;  // further changes
  std::string message;                           // last line on standard error
};

const auto nothing_more = [](const fs::path&) {};

// The message of a selected mode of ev.out without a positive energy.
std::string mode_energy(int m, const std::string& wavenumber, const std::string& needs) {
  return "ERROR ev.out line " + std::to_string(m) + ": mode " + std::to_string(m) + " has the wavenumber " +
         wavenumber + "; " + needs + " needs a positive finite mode energy";
}

// The message of a population mixing outside (0, 1] where it takes effect.
std::string mixing(const std::string& popmix, int steps) {
  return "ERROR LAYER.DEF line 22: population mixing " + popmix + " outside (0, 1] with up to " +
         std::to_string(steps) +
         " population steps: each step after the first takes this share of its new populations and the rest of "
         "its old ones";
}

// The message of a first phonon-stage mode (line `line` of phph/evmol.out)
// whose damping step is below round-off.
std::string first_phonon_mode(const std::string& wavenumber, const std::string& step, int line = 1) {
  return "ERROR phph/evmol.out line " + std::to_string(line) + ": wavenumber " + wavenumber +
         " 1/cm of the first mode of phph/MODES.DEF gives the damping's difference quotient the step (its squared "
         "energy / 50) " +
         step +
         " Hartree^2, below 1e-10 of the phonon system's squared energies (5.4932e-05 Hartree^2): the quotient "
         "would be round-off. The phonon stage takes the modes of the molecule with the contact atoms held fixed "
         "(no translations or rotations): list a vibration first";
}

// A file where the call makes or writes into a directory.
std::function<void(const fs::path&)> file_in_place_of(const char* name) {
  return [name](const fs::path& d) {
    fs::remove_all(d / name);
    write_file(d / name, "x\n");
  };
}

std::string place(const std::string& name, const std::string& what) {
  return "ERROR " + name + ": " + what + "; the transport driver writes its files there";
}

// A directory where the call puts a result file.
std::function<void(const fs::path&)> directory_in_place_of(const char* name) {
  return [name](const fs::path& d) {
    fs::remove_all(d / name);
    fs::create_directories(d / name);
  };
}

std::string result_place(const std::string& name, const std::string& reason) {
  return "ERROR " + name + ": cannot be replaced (" + reason + "); the transport call puts a result there";
}

// What a run leaves in the places it must not change: path -> content.
using Places = std::function<std::map<std::string, std::string>(const fs::path&)>;

// Case c on a copy of the junction with the results of an earlier call:
// an error stop (status 1) with its message, no normal end, and `places`
// as they were.
void expect_refused(const JunctionCase& c, const Places& places) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  copy_junction_run(dir.path());
  write_earlier_results(dir.path());
  for (const auto& [file, lines] : c.edits) edit_lines(dir / file, lines);
  c.prepare(dir.path());
  const std::map<std::string, std::string> before = places(dir.path());
  const RunResult r = run_junction(dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.err), c.message) << r.err;
  EXPECT_EQ(r.out.find("TESK ENDED CORRECTLY"), std::string::npos);
  EXPECT_EQ(places(dir.path()), before);
}

}  // namespace

// Inputs that have no meaning for the transport call, on the junction
// example (LAYER.DEF lines: 3 contacts, 4 and 5 their rows, 6 device, 9
// energy step, 12 eta, 15 readnq0, 18 maxscb, 21 maxscpp, 22 popmix, 23
// scpptol, 25 readjq;
// tesk.in line 11 the RunLine, 12 the ModeControlLine): each is refused
// before any grid point is computed, with an error stop (status 1) whose
// message names the file, the line and the value, and the results of an
// earlier call, the store, the phonon stage's files and COUPL stay as they
// were.
TEST(TeskTransportInputs, JunctionInputsRefusedBeforeAnyWork) {
  const JunctionCase cases[] = {
      // The partition of LAYER.DEF.
      {"device overlapping contact 1",
       {{"LAYER.DEF", {{6, "2 5"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 6: device atoms 2..5 meet contact 1 (atoms 5..10)"},
      {"device over every atom",
       {{"LAYER.DEF", {{6, "1 16"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 6: device atoms 1..16 meet contact 1 (atoms 5..10)"},
      {"contact 2 on the atoms of contact 1",
       {{"LAYER.DEF", {{5, "5 10 6"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 5: contact 2 (atoms 5..10) shares atoms with contact 1 (atoms 5..10)"},
      {"ten identical contact rows",
       {{"LAYER.DEF", {{3, "10"}, {4, "5 10 6\n5 10 6\n5 10 6\n5 10 6\n5 10 6\n5 10 6\n5 10 6\n5 10 6\n5 10 6"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 5: contact 2 (atoms 5..10) shares atoms with contact 1 (atoms 5..10)"},
      {"bound layer beyond its contact",
       {{"LAYER.DEF", {{4, "5 10 12"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 4: the bound layer of contact 1 ends at atom 12, beyond the contact's last atom 10"},
      {"contact ending before its first atom",
       {{"LAYER.DEF", {{5, "16 11 12"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 5: contact 2 ends at atom 11, before its first atom 16"},
      // Values of LAYER.DEF and the RunLine.
      {"energy step below 0",
       {{"LAYER.DEF", {{9, "-0.01"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 9: energy step -0.01 not above 0"},
      {"eta 0", {{"LAYER.DEF", {{12, "0"}}}}, nothing_more, "ERROR LAYER.DEF line 12: eta 0 not above 0"},
      {"eta below 0",
       {{"LAYER.DEF", {{12, "-0.001"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 12: eta -0.001 not above 0"},
      // Above 0 in eV, but 0 in Hartree, the unit the calculation uses.
      {"eta of the smallest double",
       {{"LAYER.DEF", {{12, "5e-324"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 12: eta 4.94066e-324 eV is 0 in Hartree (divided by 27.2114); the transport driver "
       "needs it above 0"},
      {"energy step of the smallest double",
       {{"LAYER.DEF", {{9, "5e-324"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 9: energy step 4.94066e-324 eV is 0 in Hartree (divided by 27.2114); the transport "
       "driver needs it above 0"},
      // Mixing takes effect from a second population step on.
      {"population mixing 5 with three steps", {{"LAYER.DEF", {{21, "3"}, {22, "5"}}}}, nothing_more, mixing("5", 3)},
      {"population mixing -1 with six steps", {{"LAYER.DEF", {{21, "6"}, {22, "-1"}}}}, nothing_more, mixing("-1", 6)},
      {"population mixing 0 with two steps", {{"LAYER.DEF", {{21, "2"}, {22, "0"}}}}, nothing_more, mixing("0", 2)},
      {"Born iterations below 0 with modes",
       {{"LAYER.DEF", {{18, "-1"}}}},
       nothing_more,
       "ERROR LAYER.DEF line 18: number of Born iterations -1 below 0 with 12 selected mode(s)"},
      {"electron temperature below 0",
       {{"tesk.in", {{11, "0.0 300.0 -300.0 0.0 0"}}}},
       nothing_more,
       "ERROR RunLine: electron temperature -300 below 0; the transport driver needs a temperature of at least 0 K"},
      {"bath temperature below 0",
       {{"tesk.in", {{11, "0.0 -300.0 300.0 0.0 0"}}}},
       nothing_more,
       "ERROR RunLine: bath temperature -300 below 0; the transport driver needs a temperature of at least 0 K"},
      // A grid too large for the six-digit file names, and what makes it so.
      {"electron temperature of 1e300 K",
       {{"tesk.in", {{11, "0.0 300.0 1e300 0.0 0"}}}},
       nothing_more,
       "transport grid of 3.4469551144799997e+298 points: more than the 1000000 that six-digit file names can "
       "number; the electron temperature of 1e+300 K widens the bias window to 3.44696e+296 eV, "
       "3.4469551144799997e+298 steps of 0.01 eV; lower the temperature or increase the energy step in LAYER.DEF"},
      {"2e9 Born iterations",
       {{"LAYER.DEF", {{18, "2000000000"}}}},
       nothing_more,
       "transport grid of 80000000101 points: more than the 1000000 that six-digit file names can number; "
       "2000000000 Born iterations in LAYER.DEF: the grid extends on each side by 2000000002 (Born iterations + 2) "
       "stretches of the 20 steps of 0.0101704 eV that cover the largest mode energy; lower the number of Born "
       "iterations"},
      {"a mode of 1e300 1/cm in ev.out",
       {{"ev.out", {{12, "  1e300"}}}},
       nothing_more,
       "transport grid of 4.8761276591530822e+298 points: more than the 1000000 that six-digit file names can "
       "number; the largest mode energy, 9.99974e+299 1/cm, takes 1.2190319147882705e+298 steps of 0.0101704 eV, and "
       "the grid extends on each side by 2 (Born iterations + 2) stretches of them; check the wavenumbers of the "
       "selected modes in ev.out, or increase the energy step in LAYER.DEF"},
      // With readjq 1 the rate of mode m is line m of Jq.dat, read forward.
      {"a mode listed twice in MODES.DEF, rates from Jq.dat",
       {{"LAYER.DEF", {{25, "1"}}}, {"MODES.DEF", {{2, "1 1 0"}}}},
       nothing_more,
       "ERROR MODES.DEF line 2: mode number 1 not above the one before it, 1: with readjq 1 the rate of mode m is "
       "line m of Jq.dat, read forward"},
      // Nq0.dat and Jq.dat.
      {"population below 0",
       {{"LAYER.DEF", {{15, "1"}}}},
       [](const fs::path& d) {
         write_file(d / "Nq0.dat", "0.1\n0.1\n-0.5\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n");
       },
       "ERROR Nq0.dat line 3: population -0.5 below 0"},
      {"damping rate below 0",
       {{"LAYER.DEF", {{25, "1"}}}},
       [](const fs::path& d) { write_file(d / "Jq.dat", rates_with(5, "-752502.815431486")); },
       "ERROR Jq.dat line 5: damping rate -752503 below 0 (more than rounding: the largest rate read is 1e+11)"},
      // The finite-difference coupling needs a positive mode energy (its
      // prefactor is 1 / sqrt(2 w)), and so does every mode that enters
      // the transport call (its phonon population).
      {"mode of negative wavenumber, finite differences",
       {{"ev.out", {{1, "    -79.192448"}}}, {"tesk.in", {{12, "T 12 0.01 F"}}}},
       nothing_more,
       mode_energy(1, "-79.1924", "the finite-difference coupling")},
      {"a translation listed in MODES.DEF, matrices loaded",
       {{"ev.out", {{1, "    -79.192448"}}}},
       nothing_more,
       mode_energy(1, "-79.1924", "the transport stage")},
      {"a mode of zero energy listed in MODES.DEF, matrices loaded",
       {{"ev.out", {{12, "  0.0"}}}},
       nothing_more,
       mode_energy(12, "0", "the transport stage")},
      // Equal weights: the tie order ranks mode 1 last, among the twelve.
      {"a translation ranked among the modes of the diagonal model",
       {{"ev.out", {{1, "    -79.192448"}}},
        {"es.out", {{1, "  0.0 0.0 0.0 0.0"}}},
        {"tesk.in", {{12, "F 12 0.01 F"}}}},
       nothing_more,
       mode_energy(1, "-79.1924", "the transport stage") +
           "; the ranking by coupling weight picked it: translations and rotations cannot carry a phonon "
           "population; MODES.DEF (evaluation line with lmodes T) can list the vibrations"},
      // The phonon stage's mode list and mode energies: a first mode of
      // zero energy, or as near 0 as the translations and rotations that
      // vibrel writes, leaves the damping's difference quotient no step
      // beyond round-off against the modes up to 1626.66 1/cm, 5.5e-5
      // Hartree^2 (the force constants over the masses give less); a
      // squared energy beyond a double no argument.
      {"first phonon mode of zero wavenumber",
       {{"phph/evmol.out", {{1, "  0.0"}}}},
       nothing_more,
       first_phonon_mode("0", "0")},
      {"first phonon mode a translation",
       {{"phph/evmol.out", {{1, "  -0.000052"}}}},
       nothing_more,
       first_phonon_mode("-5.2e-05", "1.12271e-21")},
      // The stage and the transport take the modes 2..12.
      {"first phonon mode on line 2 of evmol.out",
       {{"phph/evmol.out", {{2, "  0.01"}}}, {"phph/HEAT.DEF", {{1, "11"}}}, {"tesk.in", {{12, "T 11 0.01 T"}}}},
       [](const fs::path& d) {
         std::string modes;
         for (int m = 2; m <= 12; ++m) modes += std::to_string(m) + "\n";
         write_file(d / "phph" / "MODES.DEF", modes);
       },
       first_phonon_mode("0.01", "4.15202e-17", 2)},
      {"phonon mode whose squared energy is beyond a double",
       {{"phph/evmol.out", {{2, "  1e200"}}}},
       nothing_more,
       "phonon stage: mode 2 of phph/MODES.DEF has the wavenumber 1e+200 1/cm, whose squared energy is beyond a "
       "double; no damping rate"},
      {"phonon mode listed twice",
       {{"phph/MODES.DEF", {{2, "1"}}}},
       nothing_more,
       "ERROR phph/MODES.DEF line 2: mode number 1 not above the previous one, 1 (each mode once, in increasing "
       "order)"},
      {"phonon modes out of order",
       {{"phph/MODES.DEF", {{1, "2"}, {2, "1"}}}},
       nothing_more,
       "ERROR phph/MODES.DEF line 2: mode number 1 not above the previous one, 2 (each mode once, in increasing "
       "order)"},
      {"phonon mode 0",
       {{"phph/MODES.DEF", {{1, "0"}}}},
       nothing_more,
       "ERROR phph/MODES.DEF line 1: mode number 0 outside 1..12, the modes of the molecule"},
      {"phonon mode beyond the molecule",
       {{"phph/MODES.DEF", {{12, "13"}}}},
       nothing_more,
       "ERROR phph/MODES.DEF line 12: mode number 13 outside 1..12, the modes of the molecule"},
      // The places the call writes.
      {"current/ a file", {}, file_in_place_of("current"), place("current", "exists and is not a directory")},
      {"POWER/ a file", {}, file_in_place_of("POWER"), place("POWER", "exists and is not a directory")},
      {"GL/ a file", {}, file_in_place_of("GL"), place("GL", "exists and is not a directory")},
      {"Jq.dat a directory", {}, directory_in_place_of("Jq.dat"), result_place("Jq.dat", "Is a directory")},
      {"POWER/power.dat a directory",
       {},
       directory_in_place_of("POWER/power.dat"),
       result_place("POWER/power.dat", "Is a directory")},
      // A fictitious contact 1: the table of device molecular orbitals goes
      // to COUPL, which the diagonal model does not make.
      {"no COUPL/ for the table of molecular orbitals",
       {{"LAYER.DEF", {{4, "5 10 10"}}}, {"es.out", {{1, "  0.0 0.0 0.0 0.0"}}}},
       [](const fs::path& d) { fs::remove_all(d / "COUPL"); },
       place("COUPL", "no such directory for COUPLDMO_Mol.DAT")},
  };
  for (const JunctionCase& c : cases) expect_refused(c, transport_places);
}

// Refused calls of the phonon stage, each twice in a row: the stage moves
// LDSP to LDSPold only once every input has been read and checked, so
// both keep what earlier calls left (the first refusal must not move LDSP,
// or the second would overwrite LDSPold with it), and nothing else of an
// earlier call changes.
TEST(TeskTransportInputs, RefusedPhononStagesTwiceLeaveLdspAndLdspOld) {
  struct StageCase {
    const char* what;
    std::function<void(const fs::path&)> prepare;  // the working directory
    std::function<RunResult(const fs::path&)> run;
    int status;
    std::string message;  // last line on standard error
  };
  const auto junction = [](std::map<std::string, LineEdits> edits) {
    return [edits](const fs::path& d) {
      copy_junction_run(d);
      for (const auto& [file, lines] : edits) edit_lines(d / file, lines);
    };
  };
  const StageCase cases[] = {
      {"LAYER.DEF in cluster mode",
       [](const fs::path& d) {
         copy_methane_run(d);
         write_file(d / "LAYER.DEF", edited_layer({{25, "0"}}, 0));
         fs::create_directory(d / "phph");
         write_file(d / "phph" / "HEAT.DEF", "1\nT\nT\nF\nF\nF\nF\nF\n");
       },
       [](const fs::path& d) {
         return run_program(TESK_BINARY, "", dialogue + one_mode, d, {{"-TAVRIK_DIR", ""}});
       },
       1, "phonon stage: the first contact of LAYER.DEF is not a real contact (cluster mode)"},
      {"a phonon input missing",
       [&](const fs::path& d) {
         junction({})(d);
         fs::remove(d / "phph" / "hesmol.dat");
       },
       run_junction, 2, "tesk: phph/hesmol.dat, line 1: end of file"},
      {"no rates asked of the stage", junction({{"phph/HEAT.DEF", {{3, "F   switch"}}}}), run_junction, 1,
       "transport: the phonon stage gives 0 damping rates; selected mode 12 has none"},
      {"fewer stage modes than the driver selects", junction({{"phph/HEAT.DEF", {{1, "11   number of modes"}}}}),
       run_junction, 1, "transport: the phonon stage gives 11 damping rates; selected mode 12 has none"},
      {"a density grid beyond counting", junction({{"phph/evmol.out", {{12, "  1e150"}}}}), run_junction, 1,
       "phonon stage: the modes of phph/MODES.DEF span too many density-of-states points"},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir.path());
    write_earlier_results(dir.path());
    // The coupling stage before the call writes COUPL (methane's matrices
    // by finite differences): what the transport call leaves is the rest.
    const auto call_places = [&] {
      std::map<std::string, std::string> places = transport_places(dir.path());
      std::erase_if(places, [](const auto& p) { return p.first.starts_with("COUPL"); });
      return places;
    };
    const std::map<std::string, std::string> before = call_places();
    for (int run = 1; run <= 2; ++run) {
      const RunResult r = c.run(dir.path());
      EXPECT_EQ(r.status, c.status) << "run " << run;
      EXPECT_EQ(last_line(r.err), c.message) << r.err;
      EXPECT_EQ(call_places(), before) << "run " << run;
    }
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

namespace {

// The junction with the rates of Jq.dat (readjq 1, LAYER.DEF line 25) and
// the first `selmodes` modes of MODES.DEF, whose matrices are loaded.
void junction_with_rates(const fs::path& d, int selmodes, const std::string& rates) {
  copy_junction_run(d);
  edit_lines(d / "LAYER.DEF", {{25, "1"}});
  edit_lines(d / "tesk.in", {{12, "T " + std::to_string(selmodes) + " 0.01 T"}});
  write_file(d / "Jq.dat", rates);
}

void expect_normal_end(const RunResult& r, const fs::path& d) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TESK ENDED CORRECTLY"), std::string::npos);
  EXPECT_EQ(r.out.find("Something is wrong"), std::string::npos);
  EXPECT_TRUE(fs::exists(d / "current" / "current.dat"));
  EXPECT_TRUE(fs::exists(d / "POWER" / "power.dat"));
}

// The junction with the lines `edits` changed, run in d to its normal end.
RunResult run_to_normal_end(const fs::path& d, const std::map<std::string, LineEdits>& edits) {
  copy_junction_run(d);
  for (const auto& [file, lines] : edits) edit_lines(d / file, lines);
  const RunResult r = run_junction(d);
  expect_normal_end(r, d);
  return r;
}

}  // namespace

namespace {

// The rows of POWER/power.dat: wavenumber, Eq, Aq, power, population.
struct PowerRow {
  double wavenumber = 0, eq = 0, aq = 0, power = 0, nq = 0;
};
std::vector<PowerRow> power_rows(const fs::path& d) {
  std::istringstream in(read_file(d / "POWER" / "power.dat"));
  std::vector<PowerRow> rows;
  int q = 0;
  for (PowerRow r; in >> q >> r.wavenumber >> r.eq >> r.aq >> r.power >> r.nq;) rows.push_back(r);
  return rows;
}

// The current of current/current.dat (A), after the bias.
double current_of(const fs::path& d) {
  std::istringstream in(read_file(d / "current" / "current.dat"));
  double bias = 0, current = 0;
  in >> bias >> current;
  return current;
}

// The Bose-Einstein population at 300 K of a mode (1/cm).
double bath_population(double wavenumber) {
  return 1.0 / (std::exp((wavenumber / 219475.0) / (3.16683e-06 * 300.0)) - 1.0);
}

// Standard error without the warning on an energy step that is coarse for
// the smallest mode energy (the junction's 0.01 eV against 9.8 meV).
std::string without_coarse_step_warning(const std::string& err) {
  std::istringstream in(err);
  std::string kept, line;
  while (std::getline(in, line))
    if (!(line.starts_with("WARNING LAYER.DEF line 9: the energy step ") &&
          line.find("above a fifth of the smallest selected mode energy") != std::string::npos))
      kept += line + "\n";
  return kept;
}

}  // namespace

// Inputs that were once refused, but to which the transport call gives a
// meaning, on the junction (matrices loaded from files without records):
// each run ends normally with the results that meaning asks for.
// - No population step: current/current.dat holds the bias and 0, the
//   populations stay the bath's, no rate or power is formed (0 in
//   POWER/power.dat); without modes, a call that builds the store of
//   contact self-energies alone.
// - Born iterations below 0 without modes: one pass all the same.
// - Modes of zero or negative energy in the phonon stage's evmol.out, whose
//   squares the damping takes, after a first mode whose step is sound.
// - A population mixing outside (0, 1] where no second population step
//   runs, which alone would mix.
TEST(TeskTransportInputs, RunsGivenAMeaningEndNormally) {
  struct RunCase {
    const char* what;
    std::map<std::string, LineEdits> edits;
    std::function<void(const fs::path&, const RunResult&)> check;
  };
  const std::string no_current = "   0.100000000000000       0.000000000000000E+000\n";
  const RunCase cases[] = {
      {"no population step",
       {{"LAYER.DEF", {{21, "0"}}}},
       [&](const fs::path& d, const RunResult&) {
         EXPECT_EQ(read_file(d / "current" / "current.dat"), no_current);
         const std::vector<PowerRow> rows = power_rows(d);
         ASSERT_EQ(rows.size(), 12u);
         for (const PowerRow& r : rows) {
           EXPECT_EQ(r.eq + r.aq + r.power, 0.0);
           EXPECT_NEAR(r.nq, bath_population(r.wavenumber), 1e-5 * r.nq);  // six printed digits
         }
       }},
      {"the store of contact self-energies alone",
       {{"LAYER.DEF", {{21, "0"}}}, {"tesk.in", {{12, "T 0 0.01 T"}}}},
       [&](const fs::path& d, const RunResult&) {
         EXPECT_EQ(read_file(d / "current" / "current.dat"), no_current);
         EXPECT_EQ(read_file(d / "POWER" / "power.dat"), "");
         EXPECT_EQ(read_file(d / "POWER" / "config.dat"), "            0\n");
         // 21 grid points, two contacts, and the description.
         EXPECT_EQ(std::distance(fs::directory_iterator(d / "SelfEneR"), fs::directory_iterator()), 43);
         EXPECT_TRUE(fs::exists(d / "SelfEneR" / "DESCRIPTION.txt"));
       }},
      {"Born iterations below 0 without modes",
       {{"LAYER.DEF", {{18, "-1"}}}, {"tesk.in", {{12, "T 0 0.01 T"}}}},
       [](const fs::path& d, const RunResult& r) {
         EXPECT_NE(r.out.find("Lowest order el-ph interaction"), std::string::npos);
         EXPECT_NE(current_of(d), 0.0);
       }},
      {"phonon modes of negative and zero wavenumber",
       {{"phph/evmol.out", {{1, "    -79.192448"}, {3, "  0.0"}}}},
       [](const fs::path& d, const RunResult&) {
         std::istringstream rates(read_file(d / "Jq.dat"));
         int n = 0;
         for (double rate; rates >> rate; ++n) EXPECT_TRUE(std::isfinite(rate));
         EXPECT_EQ(n, 12);
       }},
      {"population mixing 5 with one step",
       {{"LAYER.DEF", {{21, "1"}, {22, "5"}}}},
       [](const fs::path& d, const RunResult&) { EXPECT_GT(power_rows(d).at(0).nq, 0.0); }},
      {"population mixing -1 with a tolerance of 1",
       {{"LAYER.DEF", {{21, "6"}, {22, "-1"}, {23, "1.0"}}}},
       [](const fs::path& d, const RunResult& r) {
         EXPECT_EQ(r.out.find("POWER STATISTICS:"), std::string::npos);
         EXPECT_EQ(read_file(d / "current" / "current.dat"), "   0.100000000000000       0.000000000000000E+000\n");
       }},
      {"population mixing 0 without modes",
       {{"LAYER.DEF", {{21, "3"}, {22, "0"}}}, {"tesk.in", {{12, "T 0 0.01 T"}}}},
       [](const fs::path& d, const RunResult&) { EXPECT_NE(current_of(d), 0.0); }},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult r = run_to_normal_end(dir.path(), c.edits);
    EXPECT_EQ(without_coarse_step_warning(r.err), "");
    c.check(dir.path(), r);
  }
}

// A grid too coarse for a sound result runs as asked, with a warning on
// standard error: an energy step above a fifth of the smallest selected
// mode energy (the lookups at E -+ w break detailed balance), a bias window
// of fewer than 5 grid points (the current is a sum over them). tesk.in
// line 11 is the RunLine (electron temperature third), 12 the evaluation
// line; LAYER.DEF line 9 the energy step, 10 the bias.
TEST(TeskTransportInputs, CoarseGridsAreWarnedAbout) {
  struct WarnCase {
    const char* what;
    std::map<std::string, LineEdits> edits;
    std::string err;  // all of standard error
  };
  const std::string step =
      "WARNING LAYER.DEF line 9: the energy step 0.0101704 eV (as the grid takes it) is above a fifth of the "
      "smallest selected mode energy, 0.00981834 eV (79.1904 1/cm): the lookups at E -+ w break detailed balance by "
      "an error that grows as the step squared; check the power and current with a smaller step\n";
  const WarnCase cases[] = {
      {"step of 0.01 eV, lowest mode 79 1/cm", {}, step},
      {"step of 0.0015 eV, the three lowest modes",
       {{"LAYER.DEF", {{9, "0.0015"}}}, {"tesk.in", {{12, "T 3 0.01 T"}}}},
       ""},
      {"three points in the bias window, no modes",
       {{"LAYER.DEF", {{9, "0.1"}}}, {"tesk.in", {{12, "T 0 0.01 T"}}}},
       "WARNING LAYER.DEF line 9: the energy step 0.101704 eV (as the grid takes it) leaves 3 grid point(s) in the "
       "bias window of 0.203409 eV: the current is a sum over them; take a smaller step\n"},
      {"a bias window of no width, no modes",
       {{"LAYER.DEF", {{9, "0.1"}, {10, "0.0"}}}, {"tesk.in", {{11, "0.0 300.0 0.0 0.0 0"}, {12, "T 0 0.01 T"}}}},
       ""},
  };
  for (const WarnCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    EXPECT_EQ(run_to_normal_end(dir.path(), c.edits).err, c.err);
  }
}

// The phonon stage writes a rate of a mode that does not couple to the
// contact as -0, or a few 1e-16 of the largest rate below 0: Jq.dat with
// such rates is taken as it is (the refusal beyond rounding is in the table
// above).
TEST(TeskTransportInputs, RatesBelowZeroByRoundingAreAccepted) {
  TempDir dir;
  junction_with_rates(dir.path(), 3, "2.612149953890e12\n-0.0\n-5e-4\n");
  expect_normal_end(run_junction(dir.path()), dir.path());
}

// The only mode, of almost no energy: the grid's extension used to be 0
// steps, and the lookups at E - w of the first point and E + w of the last
// asked for grid points beyond the grid's ends.
TEST(TeskTransportInputs, ModeOfAlmostNoEnergyStaysInsideTheGrid) {
  TempDir dir;
  junction_with_rates(dir.path(), 1, "1e11\n");
  edit_lines(dir / "ev.out", {{1, "1e-9"}});
  const RunResult r = run_junction(dir.path());
  expect_normal_end(r, dir.path());
  EXPECT_NE(r.out.find(" N. of steps=          20           1\n"), std::string::npos) << r.out;
}

// A result directory that the run may not write into is refused before any
// work, like one that is a file. The superuser writes anywhere: as root the
// run is made as the user nobody, on a copy of tesk in a directory open to
// all.
TEST(TeskTransportInputs, ResultDirectoryNotWritableIsRefused) {
  TempDir dir;
  copy_methane_run(dir.path());
  fs::create_directory(dir / "POWER");
  write_file(dir / "POWER" / "power.dat", "earlier\n");
  std::string program = TESK_BINARY;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run tesk as another user";
    fs::copy_file(TESK_BINARY, dir / "tesk");
    fs::permissions(dir.path(), fs::perms::all);
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) fs::permissions(e.path(), fs::perms::all);
    program = "/usr/bin/setpriv";
  }
  fs::permissions(dir / "POWER", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string args =
      geteuid() == 0 ? "--reuid=65534 --regid=65534 --clear-groups " + (dir / "tesk").string() : "";
  const RunResult r = run_program(program, args, dialogue + one_mode, dir.path(), {{"-TAVRIK_DIR", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.err), "ERROR POWER: directory not writable; the transport driver writes its files there")
      << r.err;
  EXPECT_EQ(read_file(dir / "POWER" / "power.dat"), "earlier\n");
  for (const char* d : {"SelfEneR", "GL", "current"}) EXPECT_FALSE(fs::exists(dir / d)) << d;
}

namespace {

// COUPL/COUPLMAT<mode>.DAT holding the one record (i, j, v).
std::function<void(const fs::path&)> coupling_record(int mode, int i, int j, double v) {
  return [=](const fs::path& d) {
    char name[32];
    std::snprintf(name, sizeof name, "COUPL/COUPLMAT%04d.DAT", mode);
    cmn::RecordFile& f = cmn::RecordFile::open((d / name).string());
    cmn::RecordBuilder b;
    f.write(b << std::int32_t(i) << std::int32_t(j) << v);
    f.close();
  };
}

// A store built by a run of the inputs as they are; the next run loads it
// (calcselfener 0) with the lines `edits` of LAYER.DEF changed.
std::function<void(const fs::path&)> store_built_before(LineEdits edits) {
  return [edits](const fs::path& d) {
    ASSERT_EQ(run_junction(d).status, 0);
    LineEdits load = edits;
    load[16] = "0";
    edit_lines(d / "LAYER.DEF", load);
  };
}

// The results a failed call must leave as they were.
std::map<std::string, std::string> results_and_couplings(const fs::path& d) {
  std::map<std::string, std::string> seen;
  for (const char* f : {"current/current.dat", "POWER/power.dat", "POWER/config.dat"})
    seen[f] = fs::exists(d / f) ? read_file(d / f) : "<none>";
  for (const fs::directory_entry& e : fs::directory_iterator(d / "COUPL"))
    seen[e.path().filename().string()] = read_file(e.path());
  return seen;
}

}  // namespace

// Inputs that are finite but absurd, or records that are not finite: the
// coupling matrices are refused where they are read or made, and a current,
// trace, rate, population or power that is not finite ends the run with an
// error naming it (with the mode and the grid point or population step)
// before it is written: never a result file holding NaN, nor a normal end.
TEST(TeskTransportInputs, NonFiniteResultsEndTheRun) {
  const double nan = std::nan("");
  std::string nq0;
  for (int m = 1; m <= 12; ++m) nq0 += "1e300\n";
  const JunctionCase cases[] = {
      {"record of NaN in a COUPL file",
       {},
       coupling_record(3, 1, 1, nan),
       "ERROR COUPL/COUPLMAT0003.DAT record 1: element (1, 1) = nan is not finite"},
      {"record times the scale beyond a double",
       {{"LAYER.DEF", {{14, "1e308"}}}},
       coupling_record(3, 2, 1, 10.0),
       "ERROR COUPL/COUPLMAT0003.DAT record 1: element (2, 1) = 10 times scale and degeneracy 1e+308 is not finite"},
      {"coupling scaled by 1e200",
       {{"LAYER.DEF", {{14, "1e200"}}}},
       coupling_record(1, 1, 1, 1e-3),
       "ERROR transport: the absorption trace of mode 1 at grid point 20 (E = -4.85511 eV) is not finite (inf)"},
      {"bath populations of 1e300",
       {{"LAYER.DEF", {{15, "1"}}}},
       [nq0](const fs::path& d) { write_file(d / "Nq0.dat", nq0); },
       "ERROR transport: the population of mode 1 in population step 1 is not finite (inf)"},
      // The displaced geometry lies beyond all reach: its charge loop stops
      // on its first levels, before its shift is written to ESHIFT1.DAT.
      {"mode vector of 1e200, finite differences",
       {{"es.out", {{2, "      0.0 1e200 0.0 0.0"}}}, {"tesk.in", {{12, "T 1 0.01 F"}}}},
       nothing_more,
       "ERROR charge loop of the geometry displaced along mode 1, iteration 1: level 1 is not finite (nan)"},
  };
  for (const JunctionCase& c : cases) expect_refused(c, results_and_couplings);
}

namespace {

std::string foreign_store(const std::string& differences) {
  return "ERROR SelfEneR/DESCRIPTION.txt: the stored self-energies belong to another grid or other contacts (" +
         differences + "); compute them again with calcselfener 1";
}

}  // namespace

// A store of contact self-energies carries the description of the call
// that built it: a call that loads it with another grid, eta or contact
// layout is refused before any work, naming what differs (energies in
// Hartree: LAYER.DEF's eV / 27.2114).
TEST(TeskTransportInputs, StoreOfOtherInputsIsRefused) {
  const JunctionCase cases[] = {
      {"energy step 0.02 eV instead of 0.01",
       {},
       store_built_before({{9, "0.02"}}),
       foreign_store("grid points: 101 in the store, 51 in this call; energy step (Hartree): 0.00037375631800348335 "
                     "in the store, 0.00074751263600696669 in this call")},
      {"bias 0.2 eV instead of 0.1",
       {},
       store_built_before({{10, "0.2"}}),
       foreign_store("grid points: 101 in the store, 111 in this call; first energy (Hartree): -0.18589714728334444 "
                     "in the store, -0.18948856721679389 in this call; energy step (Hartree): "
                     "0.00037375631800348335 in the store, 0.0003716685573379776 in this call")},
      {"eta 0.002 eV instead of 0.001",
       {},
       store_built_before({{12, "0.002"}}),
       foreign_store("eta (Hartree): 3.6749303600696764e-05 in the store, 7.3498607201393529e-05 in this call")},
      {"bound layer of contact 1 one atom longer",
       {},
       store_built_before({{4, "5 10 7"}}),
       foreign_store("contact 1 bound layer orbitals: 18 in the store, 27 in this call")},
  };
  for (const JunctionCase& c : cases) expect_refused(c, transport_places);
}

// A store without its description (left by an older version) is used as
// before, with one warning line; with its description and the same inputs
// it is used without one, to the same current.
TEST(TeskTransportInputs, StoreWithoutDescriptionIsUsedWithOneWarning) {
  TempDir dir;
  copy_junction_run(dir.path());
  store_built_before({})(dir.path());
  const std::string warning =
      " WARNING: no SelfEneR/DESCRIPTION.txt (a store of an older version): its grid and "
      "contacts are not checked\n";
  const RunResult described = run_junction(dir.path());
  expect_normal_end(described, dir.path());
  EXPECT_EQ(described.out.find("WARNING"), std::string::npos);
  const std::string current = read_file(dir / "current" / "current.dat");
  fs::remove(dir / "SelfEneR" / "DESCRIPTION.txt");
  const RunResult older = run_junction(dir.path());
  expect_normal_end(older, dir.path());
  const auto at = older.out.find(warning);
  ASSERT_NE(at, std::string::npos) << older.out;
  EXPECT_EQ(older.out.find("WARNING", at + warning.size()), std::string::npos);
  EXPECT_EQ(read_file(dir / "current" / "current.dat"), current);
}

namespace {

// What a call writes beside the results and the store while it runs.
const char* const staged_places[] = {"LDSP.new",
                                     "Jq.dat.new",
                                     "SelfEneR.new",
                                     "SelfEneR.old",
                                     "current/current.dat.new",
                                     "current/Itot.dat.new",
                                     "POWER/power.dat.new",
                                     "POWER/config.dat.new"};

// Token `token` (counting from 1, the count line's value first) of
// phph/Hessiantot.dat replaced by `value`, the layout kept.
std::function<void(const fs::path&)> force_constant(int token, const std::string& value) {
  return [=](const fs::path& d) {
    std::string text = read_file(d / "phph" / "Hessiantot.dat");
    std::size_t at = 0;
    for (int t = 1;; ++t) {
      at = text.find_first_not_of(" \n", at);
      const std::size_t end = text.find_first_of(" \n", at);
      if (t == token) {
        text.replace(at, end - at, value);
        break;
      }
      at = end;
    }
    write_file(d / "phph" / "Hessiantot.dat", text);
  };
}

// Line `line` of every SelfEneR file of `contact` whose name holds `step`
// ("" for all) replaced by `value`; with line 0 every value that is not 0.
std::function<void(const fs::path&)> stored_values(const std::string& step, int contact, int line,
                                                   const std::string& value) {
  return [=](const fs::path& d) {
    const std::string zero = "  (0.000000000000000E+000,0.000000000000000E+000)";
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%06d.dat", contact);
    for (const fs::directory_entry& e : fs::directory_iterator(d / "SelfEneR")) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(suffix) || name.find("_" + step) == std::string::npos) continue;
      std::istringstream in(read_file(e.path()));
      std::string text, l;
      for (int k = 1; std::getline(in, l); ++k) text += ((line == 0 ? l != zero : k == line) ? value : l) + "\n";
      write_file(e.path(), text);
    }
  };
}

struct StoppedCall {
  const char* what;
  LineEdits layer;                              // LAYER.DEF lines changed
  std::function<void(const fs::path&)> damage;  // further changes
  int status;
  std::string message;      // the last line on standard error begins with it
  std::string ending = "";  // and ends with this
};

// The junction after two complete calls, so that LDSP holds the results of
// the second and LDSPold those of the first, with the store of contact
// self-energies that they built: made once, copied for every case.
class CompletedJunction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    completed_ = new TempDir;
    copy_junction_run(completed_->path());
    for (int run = 1; run <= 2; ++run) ASSERT_EQ(run_junction(completed_->path()).status, 0);
    ASSERT_TRUE(fs::exists(completed_->path() / "LDSPold" / "Pscat.dat"));
  }
  static void TearDownTestSuite() {
    delete completed_;
    completed_ = nullptr;
  }

  // Every case twice on a copy: an error stop with its message, nothing
  // printed or left that is not finite, and the results of the completed
  // calls, the store, LDSP and LDSPold as they were, with nothing of the
  // stopped calls beside them.
  static void expect_stopped_twice(const StoppedCall& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy(completed_->path(), dir.path(), fs::copy_options::recursive);
    edit_lines(dir / "LAYER.DEF", c.layer);
    c.damage(dir.path());
    const std::map<std::string, std::string> before = transport_places(dir.path());
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      const RunResult r = run_junction(dir.path());
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(last_line(r.err).find(c.message), 0u) << r.err;
      EXPECT_EQ(r.out.find("TESK ENDED CORRECTLY"), std::string::npos);
      for (const char* token : {"NaN", "Infinity"}) EXPECT_EQ(r.out.find(token), std::string::npos) << token;
      EXPECT_EQ(transport_places(dir.path()), before);
      for (const char* p : staged_places) EXPECT_FALSE(fs::exists(dir / p)) << p;
    }
  }

  static TempDir* completed_;
};

TempDir* CompletedJunction::completed_ = nullptr;

// LAYER.DEF lines: 12 eta, 14 coupling scale, 16 calcselfener.
const LineEdits load_store = {{16, "0"}};

}  // namespace

// Calls that stop once they have begun to write (the phonon stage's files,
// the store, the Born loop's records), each twice in a row: the second
// must find what the first found, so that nothing of the last complete
// call is lost.
TEST_F(CompletedJunction, CallsThatStopLeaveTheLastCompleteResults) {
  const StoppedCall cases[] = {
      // Token 91 couples the molecule's last degree of freedom to the
      // contact's first.
      {"a force constant beyond the stage's unit",
       {},
       force_constant(91, "1e301"),
       1,
       "ERROR phph/Hessiantot.dat line 31: force constant (13, 12) = 1e+301 is beyond the range of a double in the "
       "phonon stage's unit"},
      {"a force constant whose coupling to the contact overflows",
       {},
       force_constant(91, "1e160"),
       1,
       "ERROR phonon stage: the phonon-phonon coupling of mode 4 (phph/MODES.DEF line 4) is not finite (inf)"},
      {"a trace beyond a double in the Born loop",
       {{14, "1e200"}},
       coupling_record(1, 1, 1, 1e-3),
       1,
       "ERROR transport: the absorption trace of mode 1 at grid point 20 (E = -4.85511 eV) is not finite (inf)"},
      {"a stored self-energy cut short", load_store,
       [](const fs::path& d) {
         const fs::path f = d / "SelfEneR" / "SelfEneR_000040_000002.dat";
         const std::string text = read_file(f);
         write_file(f, text.substr(0, text.size() / 2));
       },
       2, "tesk: SelfEneR/SelfEneR_000040_000002.dat, line "},
  };
  for (const StoppedCall& c : cases) expect_stopped_twice(c);
}

// Values that no contact's retarded self-energy can have, in a store the
// completed calls built (loaded with calcselfener 0): refused naming the
// file and the element, before they are used. The store as built passes.
TEST_F(CompletedJunction, StoredSelfEnergiesNoContactCanGiveAreRefused) {
  const std::string recompute = "; compute the store again with calcselfener 1";
  const StoppedCall cases[] = {
      {"one value of 1e160", load_store, stored_values("000055", 1, 1, "  (1e-300,-1e160)"), 1,
       "ERROR SelfEneR/SelfEneR_000055_000001.dat: element (1, 1) = (1e-300,-1e+160) is larger than a self-energy "
       "of the contact's couplings can be here (at most "},
      {"every value of contact 1 of 1e160", load_store, stored_values("", 1, 0, "  (1e-300,-1e160)"), 1,
       "ERROR SelfEneR/SelfEneR_000000_000001.dat: element (5, 5) = (1e-300,-1e+160) is larger than"},
      {"every value of contact 2 of 1e300", load_store, stored_values("", 2, 0, "  (0.0,-1.0E+300)"), 1,
       "ERROR SelfEneR/SelfEneR_000000_000002.dat: element (1, 1) = (0,-1e+300) is larger than"},
      {"every value of contact 1 feeding electrons in", load_store, stored_values("", 1, 0, "  (0.0,1.0)"), 1,
       "ERROR SelfEneR/SelfEneR_000000_000001.dat: diagonal element (5, 5) = (0,1) has a positive imaginary part: "
       "a contact's retarded self-energy takes electrons out of the device, never feeds them in" +
           recompute},
  };
  for (const StoppedCall& c : cases) expect_stopped_twice(c);
  TempDir dir;
  fs::copy(completed_->path(), dir.path(), fs::copy_options::recursive);
  edit_lines(dir / "LAYER.DEF", load_store);
  expect_normal_end(run_junction(dir.path()), dir.path());
}

// A broadening far too small for the contacts' surface Green's functions.
// Whether the decimation then overflows, meets a singular block or ends on
// a function that fails its defining equation, and at which grid point,
// depends on the linear-algebra kernel (with the kernel of the machine
// these tests were written on it overflows at grid point 0, with the
// reference LAPACK at grid point 1, with OpenBLAS's generic kernel a block
// of the decimation is singular). Each of these stops the call (status 1)
// naming the grid point and eta before the old store, LDSP or any result
// is replaced, leaving no scratch directory behind: an error on standard
// error for a self-energy that is not finite or an unsound surface
// function, the message of the inversion on standard output followed by
// the place and the cause for a singular block. Never is a store written
// that the next call cannot read (the text layer's error, status 2), nor a
// value that is not finite printed.
TEST_F(CompletedJunction, VanishingEtaNeverLeavesAStoreOfNonFiniteValues) {
  const std::string ending = " eV) is not finite; eta = ";
  // A surface function that stays finite but fails its defining equation.
  const std::string point = " eV) does not satisfy its defining equation";
  for (const char* eta : {"1e-20", "1e-100", "1e-300"}) {
    SCOPED_TRACE(eta);
    TempDir dir;
    fs::copy(completed_->path(), dir.path(), fs::copy_options::recursive);
    edit_lines(dir / "LAYER.DEF", {{12, eta}});
    std::map<std::string, std::string> before = transport_places(dir.path());
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      const RunResult r = run_junction(dir.path());
      for (const char* token : {"NaN", "Infinity"}) EXPECT_EQ(r.out.find(token), std::string::npos) << token;
      for (const char* p : staged_places) EXPECT_FALSE(fs::exists(dir / p)) << p;
      if (r.status == 0) {
        before = transport_places(dir.path());
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.err;
      const bool singular = r.out.find("\n ERROR in INVERSION part ") != std::string::npos;
      const std::string last = last_line(singular ? r.out : r.err);
      const bool not_finite = last.starts_with("ERROR transport: the self-energy of contact ");
      const bool unsound = last.starts_with("ERROR transport: the surface Green's function of contact ");
      EXPECT_TRUE(not_finite || unsound || singular) << r.out << r.err;
      if (singular) {
        EXPECT_TRUE(last.starts_with(" at grid point ")) << last;
        EXPECT_NE(last.find("), the surface Green's function of contact "), std::string::npos) << last;
      } else {
        EXPECT_NE(last.find(not_finite ? ending + eta : point), std::string::npos) << r.err;
      }
      EXPECT_NE(last.find(std::string(eta) + " eV (LAYER.DEF) is likely too small"), std::string::npos) << last;
      EXPECT_EQ(transport_places(dir.path()), before);
    }
  }
}

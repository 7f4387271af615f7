// Checks of tesk's start-up: command line, dialogue, echo lines, starting
// charges, masses and lattice images, run as the real program; the values
// the start-up leaves for the run loop are checked in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/global_tables_guard.h"
#include "engine/tables/global_tables.h"
#include "support/test_support.h"
#include "tesk/startup.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

using namespace testing_support;

namespace {
// Methane in the structure-file layout: a header with the atom count and a letter, a line of type
// names, then one line per atom with its index, type number and x, y, z. Type 1 is C and type 2 is
// H. The first "0.630000" in the text is atom 2's x on the file's fourth line, which the bad-input
// cases overwrite.
const std::string methane =
    "    5 C\nC H\n"
    "   1   1     0.000000     0.000000     0.000000\n"
    "   2   2     0.630000     0.630000     0.630000\n"
    "   3   2    -0.630000    -0.630000     0.630000\n"
    "   4   2    -0.630000     0.630000    -0.630000\n"
    "   5   2     0.630000    -0.630000    -0.630000\n";

// One quoted pair-file name per ordered type pair, in the order the dialogue asks for them: 1,1
// then 1,2, 2,1 and 2,2.
const std::string sk_names = "'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";

// The answers to the start-up dialogue, one field per answer in the order tesk reads them. The
// defaults give a methane run in mode 6; each test overwrites only the fields it varies.
struct Dialogue {
  std::string mode_line = "6 1.0e-4 T 1.0e-7 F";
  std::string structure = methane;
  std::string nel = "0.0";
  // Echoed as given but capped at the atom count, so "10" becomes 5 for methane.
  std::string nmove = "5";
  std::string mode_answers;  // constraints (mode 5) or contact direction (mode 17)
  std::string outfile = "out";
  std::string lmax = "2 1";
  std::string names = sk_names;
  std::string after;  // standard input ends at the first run line: the normal end

  // The structure file name is always 'struct.xyz'. The mode answers carry their own newlines and
  // go between nmove and the output name, so in mode 5 they shift later answers down.
  std::string input() const {
    return mode_line + "\n'struct.xyz'\n" + nel + "\n" + nmove + "\n" + mode_answers + "'" + outfile + "'\n" + lmax +
           "\n" + names + after;
  }
};

// The structure is written into `dir` before each run, overwriting any earlier one, and `dir` is
// the working directory. By default TAVRIK_DIR names the test data's pair-file directory. Tests
// that read pair files copied into `dir` pass another map instead.
RunResult run_tesk(const TempDir& dir, const Dialogue& d, const std::string& args = "",
                   const std::map<std::string, std::string>& env = {{"TAVRIK_DIR", data_path("sk").string()}}) {
  write_file(dir / "struct.xyz", d.structure);
  return run_program(TESK_BINARY, args, d.input(), dir.path(), env);
}

// The default dialogue on a structure file, in a scratch directory.
RunResult run_structure(const std::string& structure) {
  TempDir dir;
  Dialogue d;
  d.structure = structure;
  return run_tesk(dir, d);
}

// The normal end of standard output. Its absence marks a run that stopped on an error.
const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";

// The size test comes first because `s.size() - tail.size()` is unsigned and would wrap for a
// shorter `s`.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

TEST(Startup, MethaneDialogueGolden) {
  // Pair files copied into the working directory: the echo lines then hold
  // no machine-dependent path.
  TempDir dir;
  copy_pair_files(dir.path());
  // "-nogeom" and the copied pair files keep the output comparable byte for byte with the stored
  // golden text.
  const RunResult r = run_tesk(dir, Dialogue{}, "-nogeom", {{"-TAVRIK_DIR", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_golden(r.out, "startup/methane.out");
}

TEST(Startup, CommandLine) {
  struct Case {
    std::string args;
    std::string out_starts;  // beginning of standard output
    bool runs;               // the dialogue follows
  };
  // The message puts the unknown option on its own line, followed by 68 spaces and a newline.
  const std::string unknown_x = " unknown option: \n -x" + std::string(68, ' ') + "\n";
  // "-v 5" sets verbose to 5. "-v" followed by another option falls back to 10. A bare argument
  // such as "input.dat" ends the program with empty output and status 0.
  const Case cases[] = {
      {"-v 5 -x", " verbose =           5\n" + unknown_x, false},
      {"-v -x", " verbose =          10\n" + unknown_x, false},
      {"-verbose", " verbose =          10\n enter mode", true},
      {"-nogeom", " enter mode", true},
      {"input.dat", "", false},
      {"-nogeom stray", "", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const RunResult r = run_tesk(dir, Dialogue{}, c.args);
    // An unknown option is an error; an argument that is no option ends the
    // program normally before the dialogue.
    EXPECT_EQ(r.status, c.out_starts.ends_with(unknown_x) ? 1 : 0) << c.args;
    // Running cases are checked on their output's beginning and on the end banner. Stopping cases
    // are checked on their whole output.
    if (c.runs) {
      EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << c.args;
      EXPECT_TRUE(ends_with(r.out, banner)) << c.args;
    } else {
      EXPECT_EQ(r.out, c.out_starts) << c.args;
    }
  }
}

TEST(Startup, VerboseLevelThatIsNoNumberIsAnError) {
  TempDir dir;
  // A verbose level that cannot be read as an integer must fail and name the command line on
  // standard error.
  const RunResult r = run_tesk(dir, Dialogue{}, "-v five");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("command line"), std::string::npos) << r.err;
}

TEST(Startup, ModeLineEchoAndModes) {
  struct Case {
    std::string mode_line;
    std::string expected;  // the echo and the mode line
  };
  // The echo prints the mode in three columns and the reals in E format with four digits. The mode
  // name is padded to 60 characters: "Single point computation (energy & forces)" has 42, plus 18
  // spaces. Mode 18 has an empty name, so 60 spaces. In "4,,T,1e-5,F" the empty comma-separated
  // field leaves fmax at 0.
  const Case cases[] = {
      {"6 1.0e-4 T 1.0e-7 F",
       "  6  0.1000E-03 T  0.1000E-06 F\n Computation mode: Single point computation (energy & forces)" +
           std::string(18, ' ') + "\n"},
      {"18 0.5 F 0 T", " 18  0.5000E+00 F  0.0000E+00 T\n Computation mode: " + std::string(60, ' ') + "\n"},
      {"4,,T,1e-5,F", "  4  0.0000E+00 T  0.1000E-04 F\n Computation mode: conjugate gradient relaxation" +
                          std::string(31, ' ') + "\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Dialogue d;
    d.mode_line = c.mode_line;
    const RunResult r = run_tesk(dir, d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
}

// The refusal is an error stop: its message and status 1, no end banner.
TEST(Startup, InvalidModeIsRefusedWithoutTheBanner) {
  TempDir dir;
  Dialogue d;
  d.mode_line = "8 0 T 0 F";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 1);
  // Exactly three lines: the prompt, the echo, and the refusal. No mode name line and no banner.
  EXPECT_EQ(r.out,
            " enter mode, fmax, scf, scftol, read charge\n  8  0.0000E+00 T  0.0000E+00 F\n"
            " invalid computation mode\n");
}

TEST(Startup, ElectronCountAndMoveableAtoms) {
  TempDir dir;
  Dialogue d;
  d.nel = "1.0";
  d.nmove = "10";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Relative number of electrons set to    1.00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Number of moveable atoms set to           10\n"), std::string::npos);
  // The electron total 9 is methane's 8 plus the relative count 1.0.
  EXPECT_NE(r.out.find(" Total number of electrons:   9.00000000000000     \n"), std::string::npos);
}

TEST(Startup, PeriodicCellImageCounts) {
  TempDir dir;
  Dialogue d;
  // Edge 5 Angstrom = 9.45 Bohr; cut-off 500 * 0.02 + 0.3 = 10.3 Bohr: two images.
  d.structure = "1 S\nC\n1 1 0 0 0\n0 0 0\n5 0 0\n0 5 0\n0 0 10\n";
  // A single type needs one shell count and one pair file.
  d.lmax = "2";
  d.names = "'C-C.skf'\n";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n Number of lattice sums for Gammapoint matrix:  2  2  1\n"), std::string::npos) << r.out;
}

TEST(Startup, CapacityStops) {
  struct Case {
    std::string structure;
    std::string out_ends;  // end of standard output
  };
  // 601 atoms exceeds the capacity of 600 before any atom line is read. A type number of 7 exceeds
  // the limit of 6 types. Both stop with status 1 and the message last on standard output.
  const Case cases[] = {
      {"601 C\nC\n", " Error: nn >          600\n"},
      {"2 C\nC\n1 1 0 0 0\n2 7 1 0 0\n", " tesk: ntype >           6\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_structure(c.structure);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, c.out_ends)) << r.out;
  }
}

// Bad answers and damaged files end the start-up with one line on standard
// error naming the file and line (or the value), before any evaluation.
TEST(Startup, BadInputIsRefusedWhereItIsRead) {
  // A one-carbon periodic cell up to its lattice vectors. `carbon_cell` appends the three vector
  // lines.
  const std::string cell = "1 S\nC\n1 1 0 0 0\n0 0 0\n";
  struct Case {
    const char* what;
    std::function<void(Dialogue&)> change;
    std::string err;             // part of the message on standard error
    std::string pair_mass = {};  // when set: the mass of the carbon pair file, in a copy in the working directory
  };
  auto constraints = [](std::string answers) {
    return [answers](Dialogue& d) {
      d.mode_line = "5 1e-4 T 1e-7 F";
      d.mode_answers = answers;
    };
  };
  // A single type, so only one shell count and the C-C pair file are answered.
  auto carbon_cell = [&cell](std::string vectors) {
    return [text = cell + vectors](Dialogue& d) {
      d.structure = text;
      d.lmax = "2";
      d.names = "'C-C.skf'\n";
    };
  };
  // These refusals all expect status 2. Examples: "NaN" and "Inf" are refused although a float
  // parser would accept them. "1e300" reads as a number but cannot be written back into a
  // structure-file field. In "5 5 0" the third vector is the sum of the first two, so the cell has
  // no volume. The output name gets the suffix "0001", as the missing-directory message shows.
  const Case cases[] = {
      {"electron count NaN", [](Dialogue& d) { d.nel = "NaN"; },
       "standard input, line 3: expected a real number, read 'NaN'"},
      {"electron count -Infinity", [](Dialogue& d) { d.nel = "-Infinity"; }, "line 3: expected a real number"},
      {"negative total", [](Dialogue& d) { d.nel = "-8.5"; },
       "line 3: the relative number of electrons leaves a negative total of -0.5"},
      {"coordinate Inf", [](Dialogue& d) { d.structure.replace(d.structure.find("0.630000"), 8, "Inf"); },
       "struct.xyz, line 4: expected a real number, read 'Inf'"},
      {"coordinate NaN", [](Dialogue& d) { d.structure.replace(d.structure.find("0.630000"), 8, "nan"); },
       "struct.xyz, line 4: expected a real number"},
      {"coordinate beyond the file's field",
       [](Dialogue& d) { d.structure.replace(d.structure.find("0.630000"), 8, "1e300"); },
       "struct.xyz, line 4: coordinate 1e+300 Angstrom does not fit a structure file"},
      {"no shells", [](Dialogue& d) { d.lmax = "0 1"; }, "line 6: type 1 has 0 shells"},
      {"negative shells", [](Dialogue& d) { d.lmax = "2 -1"; }, "line 6: type 2 has -1 shells"},
      {"f shells", [](Dialogue& d) { d.lmax = "4 1"; }, "line 6: type 1 has 4 shells"},
      {"huge shell count", [](Dialogue& d) { d.lmax = "100000 1"; }, "type 1 has 100000 shells"},
      {"zero constraint vector", constraints("1\n1 0 0 0\n"),
       "standard input, line 6: a constraint vector needs a direction"},
      {"constraint atom 0", constraints("2\n1 0 0 1\n0 1 0 0\n"),
       "line 7: constraint atom number 0 (atoms count from 1)"},
      {"constraint atom -1", constraints("1\n-1 1 0 0\n"), "line 6: constraint atom number -1"},
      {"constraint atom beyond the structure", constraints("2\n2 0 0 1\n9 1 0 0\n"),
       "line 7: constraint atom number 9, but the structure has 5 atoms"},
      {"lattice vector of 1e-6 Angstrom", carbon_cell("1e-6 0 0\n0 5 0\n0 0 5\n"),
       "struct.xyz: a lattice vector is too short for the cut-off of 10.3 Bohr"},
      {"lattice vector of 1e-12 Angstrom", carbon_cell("1e-12 0 0\n0 5 0\n0 0 5\n"),
       "struct.xyz: a lattice vector is too short for the cut-off of 10.3 Bohr"},
      {"flat cell", carbon_cell("5 0 0\n0 5 0\n5 5 0\n"), "struct.xyz: the lattice vectors span no volume"},
      {"output name too long", [](Dialogue& d) { d.outfile = std::string(300, 'o'); },
       ": cannot create the output structure file (File name too long)"},
      {"output in a missing directory", [](Dialogue& d) { d.outfile = "no/such/dir/out"; },
       "no/such/dir/out0001: cannot create the output structure file (No such file or directory)"},
      {"mass NaN in a pair file", [](Dialogue&) {}, "C-C.skf, line 3: expected a real number, read 'NaN'", "NaN"},
      {"mass Inf in a pair file", [](Dialogue&) {}, "C-C.skf, line 3: expected a real number", "Inf"},
  };
  // Each case gets a fresh directory, so a pair-file copy from one case never reaches the next.
  for (const Case& c : cases) {
    TempDir dir;
    Dialogue d;
    c.change(d);
    std::map<std::string, std::string> env = {{"TAVRIK_DIR", data_path("sk").string()}};
    // For the mass cases the pair files are copied into the working directory and the carbon mass
    // text is replaced there. The environment then no longer names the test data directory.
    if (!c.pair_mass.empty()) {
      copy_pair_files(dir.path());
      std::string text = read_file(dir / "C-C.skf");
      // "1.201000000000e+01" is the 18-character mass text of the carbon file, 12.01, as
      // MassesAndTheirInverses also reads it.
      text.replace(text.find("1.201000000000e+01"), 18, c.pair_mass);
      write_file(dir / "C-C.skf", text);
      env = {{"-TAVRIK_DIR", ""}};
    }
    const RunResult r = run_tesk(dir, d, "", env);
    // Status 2 separates these input refusals from the status-1 stops, and no banner may appear.
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out.find("TESK ENDED"), std::string::npos) << c.what;
  }
}

TEST(Startup, MissingStructureFileIsATextError) {
  TempDir dir;
  const RunResult r = run_program(TESK_BINARY, "", Dialogue{}.input(), dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("struct.xyz"), std::string::npos) << r.err;
}

TEST(Startup, EndOfInputInsideTheDialogueIsAnError) {
  TempDir dir;
  write_file(dir / "struct.xyz", methane);
  const RunResult r = run_program(TESK_BINARY, "", "6 1e-4 T 1e-7 F\n'struct.xyz'\n", dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
}

TEST(Startup, MassCheckDependsOnMode) {
  // A homonuclear file whose mass entry is 0.
  std::string sk = "0.5 3\n0 -0.2 -0.5 0 0.3 0.3 0.3 0 2 2\n";
  // Builds a minimal homonuclear pair file in place, whose mass entry is 0.
  for (int k = 0; k < 3; ++k) sk += std::string(k == 0 ? "0" : "1") + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  sk += "Spline\n1 2.0\n1 2 0\n1.0 2.0 0 0 0 0 0 0\n";
  struct Case {
    std::string mode;
    bool stops;
  };
  // Mode 3 refuses the zero mass and mode 4 accepts it.
  for (const Case& c : {Case{"3", true}, Case{"4", false}}) {
    TempDir dir;
    write_file(dir / "Z.skf", sk);
    Dialogue d;
    d.mode_line = c.mode + " 0.1 T 0 F";
    d.structure = "1 C\nZ\n1 1 0 0 0\n";
    d.lmax = "2";
    // The name is unquoted, and the file lies in the working directory, which the environment
    // below leaves as the only place to find it.
    d.names = "Z.skf\n";
    const RunResult r = run_tesk(dir, d, "", {{"-TAVRIK_DIR", ""}});
    EXPECT_EQ(r.status, c.stops ? 1 : 0);
    const bool has_message =
        r.out.find(" mass of atom type            1 is too small:   0.000000000000000E+000\n") != std::string::npos;
    EXPECT_EQ(has_message, c.stops) << r.out;
    // The message ends the output of the refused run; the other run ends normally.
    EXPECT_EQ(ends_with(r.out, banner), !c.stops) << r.out;
  }
}

TEST(Startup, ReadChargeWithoutFilesMeetsEndOfFile) {
  TempDir dir;
  Dialogue d;
  // The last switch set to T asks for starting charges. With neither charge file present, CHR.DAT
  // is named and the read fails.
  d.mode_line = "6 0.1 T 1e-6 T";
  const RunResult r = run_tesk(dir, d);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" Reading charge from CHR.DAT\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "CHR.DAT"));  // a read creates nothing
  EXPECT_NE(r.err.find("CHR.DAT"), std::string::npos) << r.err;
}

TEST(Startup, ReadChargeFromFiles) {
  {
    TempDir dir;
    // Five header lines, then "atom charge" per atom.
    write_file(dir / "CHR.DAT", "h1\nh2\nh3\nh4\nh5\n1 4.1\n2 0.9\n3 1.0\n4 1.0\n5 1.0\n");
    Dialogue d;
    d.mode_line = "6 0.1 T 1e-6 T";
    const RunResult r = run_tesk(dir, d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Reading charge from CHR.DAT\n"), std::string::npos);
  }
  // A record file with a real, the iteration count as a 32-bit integer, another real, then one
  // (atom, charge) record per atom. With 3 of methane's 5 atoms the read runs out of records.
  for (int atoms : {5, 3}) {
    TempDir dir;
    {
      // Written and closed in its own block, before tesk runs.
      RecordFile& f = RecordFile::open((dir / "CHR_BROYD.DAT").string());
      RecordBuilder b;
      f.write(b << 1.0);
      b.clear();
      f.write(b << std::int32_t(7));
      b.clear();
      f.write(b << 0.0);
      for (int i = 1; i <= atoms; ++i) {
        b.clear();
        f.write(b << std::int32_t(i) << 1.0);
      }
      f.close();
    }
    Dialogue d;
    d.mode_line = "6 0.1 T 1e-6 T";
    const RunResult r = run_tesk(dir, d);
    EXPECT_NE(r.out.find(" Reading charge from CHR_BROYD.DAT\n"), std::string::npos);
    if (atoms == 5) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_NE(r.status, 0);  // too few records
      EXPECT_NE(r.err.find("CHR_BROYD.DAT"), std::string::npos) << r.err;
    }
  }
}

TEST(Startup, TransportModesOpenCurrentDat) {
  // A missing current.dat is created empty; an existing one is left as it
  // is. Mode 17 asks for the contact direction and writes it back.
  struct Case {
    std::string mode_line, mode_answers;
    bool exists_before;
    std::string dialogue;  // part of standard output
  };
  // Mode 7 asks nothing extra. Mode 17 asks for the contact direction and echoes the answer, 3, in
  // an integer field.
  const Case cases[] = {
      {"7 0.1 T 1e-6 F", "", false,
       " Number of moveable atoms set to            5\n enter filename for output structure\n"},
      {"17 0.1 T 1e-6 F", "3\n", true,
       " Number of moveable atoms set to            5\n"
       " Enter direction of contact periodicity:\n"
       "            3\n"
       " enter filename for output structure\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.exists_before) write_file(dir / "current.dat", "kept\n");
    Dialogue d;
    d.mode_line = c.mode_line;
    d.mode_answers = c.mode_answers;
    const RunResult r = run_tesk(dir, d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.dialogue), std::string::npos) << r.out;
    ASSERT_TRUE(std::filesystem::exists(dir / "current.dat")) << c.mode_line;
    // An existing current.dat keeps its content; a new one is empty.
    EXPECT_EQ(read_file(dir / "current.dat"), c.exists_before ? "kept\n" : "") << c.mode_line;
    EXPECT_TRUE(ends_with(r.out, banner)) << c.mode_line;
  }
}

TEST(Startup, TypeCountIsTheLargestTypeNumber) {
  // Only type 2 occurs: two shell counts and four pair files are still
  // asked for, and the electrons are those of two type-2 atoms.
  const RunResult r = run_structure("2 C\nH H\n1 2 0 0 0\n2 2 0.74 0 0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" enter            2 * lmax\n"), std::string::npos) << r.out;
  for (const char* pair : {"1 , 1", "1 , 2", "2 , 1", "2 , 2"})
    EXPECT_NE(r.out.find(std::string("enter file name for sk-data of pair  ") + pair + "\n"), std::string::npos)
        << pair;
  EXPECT_NE(r.out.find(" Total number of electrons:   2.00000000000000     \n"), std::string::npos) << r.out;
}

TEST(Startup, TypeNumberBelowOneIsAnErrorOfTheStructureFile) {
  // Atom 2's type is 0: the error must name both the structure file and the atom.
  const RunResult r = run_structure("2 C\nC\n1 1 0 0 0\n2 0 1 0 0\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("struct.xyz"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("atom 2"), std::string::npos) << r.err;
}

namespace {
// The start-up run in this process, in a scratch working directory holding
// the methane structure and the pair files, with the global tables saved
// and restored around each test.
class StartupInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // TAVRIK_DIR is saved and unset so the start-up finds the pair files copied into the scratch
    // working directory. TearDown restores it only when it was set before.
    if (const char* v = std::getenv("TAVRIK_DIR")) saved_env_ = std::make_unique<std::string>(v);
    unsetenv("TAVRIK_DIR");
    copy_pair_files(dir_.path());
    write_file(dir_ / "struct.xyz", methane);
  }
  void TearDown() override {
    if (saved_env_) setenv("TAVRIK_DIR", saved_env_->c_str(), 1);
  }

  // Runs the start-up on the dialogue's input (up to the first run line).
  void start(const Dialogue& d) {
    // The source is named "standard input" so its messages read like the program's.
    StringSource in(d.input(), "standard input");
    // Fills `rs` and the global tables and writes the echo to `out`. Relative names such as
    // "CHR.DAT" in the tests refer to `dir_`, the working directory.
    startup(rs, in, out);
  }

  engine_testing::GlobalTablesGuard saved_;
  TempWorkingDir dir_;
  std::unique_ptr<std::string> saved_env_;
  RunState rs;
  StringSink out;
};

// Same record layout as in ReadChargeFromFiles, with the iteration count as a parameter and atoms
// numbered from 1. Each charge record carries a trailing 99.0.
void write_broyden_charges(const std::string& name, int niter, const std::vector<double>& q) {
  RecordFile& f = RecordFile::open(name);
  RecordBuilder b;
  f.write(b << 1.0);
  b.clear();
  f.write(b << std::int32_t(niter));
  b.clear();
  f.write(b << 0.0);
  for (std::size_t i = 0; i < q.size(); ++i) {
    b.clear();
    f.write(b << std::int32_t(i + 1) << q[i] << 99.0);  // items after the charge are ignored
  }
  f.close();
}
}  // namespace

TEST_F(StartupInProcess, StartingChargesAndIterationCount) {
  // Neutral populations of the pair files: C 4, H 1.
  const std::vector<double> neutral = {4.0, 1.0, 1.0, 1.0, 1.0};
  const std::vector<double> from_chr = {4.25, 0.75, 1.5, 1.0, 0.5};
  const std::vector<double> from_broyden = {3.5, 1.125, 1.125, 1.125, 1.125};
  struct Case {
    std::string mode_line;
    bool chr, broyden;  // files present
    std::vector<double> qmat;
    int niter;
  };
  const Case cases[] = {
      {"6 0.1 T 1e-6 F", true, true, neutral, 1},          // readcharge off: files ignored
      {"6 0.1 T 1e-6 T", true, false, from_chr, 1},        // CHR.DAT
      {"6 0.1 T 1e-6 T", true, true, from_broyden, 7},     // CHR_BROYD.DAT takes precedence
      {"6 0.1 F 1e-6 T", true, true, {0, 0, 0, 0, 0}, 1},  // no self-consistency: charges stay zero
  };
  for (const Case& c : cases) {
    // Both files are removed for each case because every case shares the fixture's working
    // directory.
    std::filesystem::remove("CHR.DAT");
    std::filesystem::remove("CHR_BROYD.DAT");
    if (c.chr) {
      std::string text = "#MULLIKEN CHARGE\n#CHARGE PER ATOM / PER ATOMIC STATES\n#ATOM No.\n#     5\n#     5\n";
      // std::to_string gives six decimals. 4.25, 0.75, 1.5, 1.0 and 0.5 are exact in binary, so
      // the 1e-15 tolerance below holds.
      for (int i = 0; i < 5; ++i) text += "    " + std::to_string(i + 1) + " " + std::to_string(from_chr[i]) + " 0.1\n";
      write_file("CHR.DAT", text);
    }
    if (c.broyden) write_broyden_charges("CHR_BROYD.DAT", 7, from_broyden);
    // The run state is reset for each case. The global tables are restored only once, at the end
    // of the test.
    rs = RunState{};
    Dialogue d;
    d.mode_line = c.mode_line;
    start(d);
    // qmat counts atoms from 1.
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(rs.qmat(i), c.qmat[i - 1], 1e-15) << c.mode_line << " atom " << i;
    EXPECT_EQ(rs.niter, c.niter) << c.mode_line;
  }
}

TEST_F(StartupInProcess, ToleranceSignCarriesTheChargeSwitch) {
  struct Case {
    std::string mode_line;
    double scftol;
  };
  // The stored scftol takes the magnitude of the answer and is positive with scf T and negative
  // with scf F. Even 0 keeps the sign: T gives +0.0 and F gives -0.0.
  const Case cases[] = {
      {"6 0.1 T -1e-6 F", 1e-6}, {"6 0.1 F 1e-6 F", -1e-6}, {"6 0.1 F -1e-6 F", -1e-6},
      {"6 0.1 T 0 F", 0.0},      {"6 0.1 F 0 F", -0.0},
  };
  for (const Case& c : cases) {
    rs = RunState{};
    Dialogue d;
    d.mode_line = c.mode_line;
    start(d);
    EXPECT_EQ(rs.scftol, c.scftol) << c.mode_line;
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit is compared separately.
    EXPECT_EQ(std::signbit(rs.scftol), std::signbit(c.scftol)) << c.mode_line;
  }
}

TEST_F(StartupInProcess, MoveableAtomsAreCappedAfterTheEcho) {
  Dialogue d;
  d.nmove = "10";
  start(d);
  EXPECT_NE(out.str().find(" Number of moveable atoms set to           10\n"), std::string::npos);
  // The echo shows the answer of 10, but the stored count is capped at methane's 5 atoms.
  EXPECT_EQ(tables::setup::izp.nmove, 5);
}

TEST_F(StartupInProcess, MassesAndTheirInverses) {
  start(Dialogue{});
  // Masses of the homonuclear pair files: C 12.01, H 1.008.
  EXPECT_EQ(rs.ntype, 2);
  EXPECT_EQ(rs.xm(1), 12.01);
  EXPECT_EQ(rs.xm(2), 1.008);
  // The inverses are about 4.6e-5 for C and 5.4e-4 for H, so the 1e-20 tolerance asks for
  // near-exact agreement.
  EXPECT_NEAR(rs.xmrc(1), 1.0 / (12.01 * 1822.887451171875), 1e-20);
  EXPECT_NEAR(rs.xmrc(2), 1.0 / (1.008 * 1822.887451171875), 1e-20);
}

TEST_F(StartupInProcess, ConstraintVectorsAreNormalised) {
  Dialogue d;
  d.mode_line = "5 1e-3 T 1e-6 F";
  // Atom 1's vector (3, 0, 4) has length 5 and normalises to (0.6, 0, 0.8). Atom 4's line is
  // comma-separated after the atom number; its vector (0, -2, 0) normalises to (0, -1, 0).
  d.mode_answers = "2\n1 3.0 0.0 4.0\n4, 0 -2 0\n";
  start(d);
  EXPECT_NE(out.str().find(" How many atoms to be constraint:\n"
                           " Enter            2 times: atom-number constraint-vector (x y z) :\n"),
            std::string::npos)
      << out.str();
  EXPECT_TRUE(tables::setup::concgr.lconstr);
  ASSERT_EQ(tables::setup::concgr.nconstr, 2);
  EXPECT_EQ(tables::setup::concgr.constratom(1), 1);
  EXPECT_EQ(tables::setup::concgr.constratom(2), 4);
  const double expected[2][3] = {{0.6, 0.0, 0.8}, {0.0, -1.0, 0.0}};
  for (int c = 1; c <= 2; ++c)
    for (int k = 1; k <= 3; ++k)
      EXPECT_NEAR(tables::setup::concgr.constrvec(k, c), expected[c - 1][k - 1], 1e-15) << c << "," << k;
}

// End-to-end checks of tesk's start-up: command line, dialogue, echo lines,
// starting charges, masses and lattice images, run as the real program.
#include <gtest/gtest.h>

#include "common/record_file.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {
// Atom count and a letter, the type names, then one line per atom: index, type and x y z. The
// periodic test below uses S and adds four more lines.
const std::string methane =
    "    5 C\nC H\n"
    "   1   1     0.000000     0.000000     0.000000\n"
    "   2   2     0.630000     0.630000     0.630000\n"
    "   3   2    -0.630000    -0.630000     0.630000\n"
    "   4   2    -0.630000     0.630000    -0.630000\n"
    "   5   2     0.630000    -0.630000    -0.630000\n";

// One pair file for each ordered pair of the two types.
const std::string sk_names = "'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";

// Each field is one answer of the dialogue; input() sends them in the order tesk asks for them.
struct Dialogue {
  std::string mode_line = "6 1.0e-4 T 1.0e-7 F";
  std::string structure = methane;
  std::string nel = "0.0";
  std::string nmove = "5";
  std::string lmax = "2 1";
  std::string names = sk_names;
  std::string after;  // standard input ends at the first run line: the normal end

  std::string input() const {
    // The order is: mode line, structure file name, electron count, moveable atoms, output name,
    // lmax per type, pair file names, then anything extra.
    return mode_line + "\n'struct.xyz'\n" + nel + "\n" + nmove + "\n'out'\n" + lmax + "\n" + names + after;
  }
};

// Writes the structure into the directory and runs tesk there with the dialogue on standard input.
RunResult run_tesk(const TempDir& dir, const Dialogue& d, const std::string& args = "",
                   const std::map<std::string, std::string>& env = {{"TAVRIK_DIR", data_path("sk").string()}}) {
  write_file(dir / "struct.xyz", d.structure);
  return run_program(TESK_BINARY, args, d.input(), dir.path(), env);
}

const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

TEST(Startup, MethaneDialogueGolden) {
  // Pair files copied into the working directory: the echo lines then hold
  // no machine-dependent path.
  TempDir dir;
  for (const char* f : {"C-C.skf", "C-H.skf", "H-C.skf", "H-H.skf"})
    std::filesystem::copy_file(data_path("sk") / f, dir / f);
  // Passing an environment replaces run_tesk's default, which pointed TAVRIK_DIR at the test data.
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
  // The unknown option is echoed in a blank-padded field: "-x" plus 68 spaces.
  const std::string unknown_x = " unknown option: \n -x" + std::string(68, ' ') + "\n";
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
    // Every case exits with status 0, including the ones where the dialogue never starts.
    EXPECT_EQ(r.status, 0) << c.args;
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
  const RunResult r = run_tesk(dir, Dialogue{}, "-v five");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("command line"), std::string::npos) << r.err;
}

TEST(Startup, ModeLineEchoAndModes) {
  struct Case {
    std::string mode_line;
    std::string expected;  // the echo and the mode line
  };
  // The mode name sits in a 60-character field: "Single point computation (energy & forces)" is 42
  // characters plus 18 spaces, and an unnamed mode such as 18 leaves the field blank.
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

TEST(Startup, InvalidModeEndsNormally) {
  TempDir dir;
  Dialogue d;
  // Mode 8 is echoed, rejected, and the banner follows with status 0.
  d.mode_line = "8 0 T 0 F";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " enter mode, fmax, scf, scftol, read charge\n  8  0.0000E+00 T  0.0000E+00 F\n"
                   " invalid computation mode\n" + banner);
}

TEST(Startup, ElectronCountAndMoveableAtoms) {
  TempDir dir;
  Dialogue d;
  d.nel = "1.0";
  // Ten moveable atoms is more than methane's five, and the value is still accepted and echoed.
  d.nmove = "10";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Relative number of electrons set to    1.00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Number of moveable atoms set to           10\n"), std::string::npos);
  EXPECT_NE(r.out.find(" Total number of electrons:   9.00000000000000     \n"), std::string::npos);
}

TEST(Startup, PeriodicCellImageCounts) {
  TempDir dir;
  Dialogue d;
  // Edge 5 Angstrom = 9.45 Bohr; cut-off 500 * 0.02 + 0.3 = 10.3 Bohr: two images.
  d.structure = "1 S\nC\n1 1 0 0 0\n0 0 0\n5 0 0\n0 5 0\n0 0 10\n";
  d.lmax = "2";
  d.names = "'C-C.skf'\n";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 0) << r.err;
  // The third vector, 10 Angstrom (about 18.9 Bohr), exceeds the 10.3 Bohr cut-off, so it gets one
  // image.
  EXPECT_NE(r.out.find("\n Number of lattice sums for Gammapoint matrix:  2  2  1\n"), std::string::npos) << r.out;
}

TEST(Startup, CapacityStops) {
  {
    TempDir dir;
    Dialogue d;
    // 601 atoms is one over the 600 limit; the output ends on the error line with no banner.
    d.structure = "601 C\nC\n";
    const RunResult r = run_tesk(dir, d);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, " Error: nn >          600\n")) << r.out;
  }
  {
    TempDir dir;
    Dialogue d;
    // Type 7 exceeds the six types allowed; this stop still ends with the banner.
    d.structure = "2 C\nC\n1 1 0 0 0\n2 7 1 0 0\n";
    const RunResult r = run_tesk(dir, d);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, " tesk: ntype >           6\n" + banner)) << r.out;
  }
}

TEST(Startup, MissingStructureFileIsATextError) {
  TempDir dir;
  // No structure file is written, so the run fails and names the missing file on standard error.
  const RunResult r = run_program(TESK_BINARY, "", Dialogue{}.input(), dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("struct.xyz"), std::string::npos) << r.err;
}

TEST(Startup, EndOfInputInsideTheDialogueIsAnError) {
  TempDir dir;
  write_file(dir / "struct.xyz", methane);
  // Standard input ends right after the structure file name.
  const RunResult r = run_program(TESK_BINARY, "", "6 1e-4 T 1e-7 F\n'struct.xyz'\n", dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
}

TEST(Startup, MassCheckDependsOnMode) {
  // A homonuclear file whose mass entry is 0.
  std::string sk = "0.5 3\n0 -0.2 -0.5 0 0.3 0.3 0.3 0 2 2\n";
  for (int k = 0; k < 3; ++k) sk += std::string(k == 0 ? "0" : "1") + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  sk += "Spline\n1 2.0\n1 2 0\n1.0 2.0 0 0 0 0 0 0\n";
  struct Case {
    std::string mode;
    bool stops;
  };
  // The zero mass stops mode 3 with a message but not mode 4; both runs end with the banner and
  // status 0.
  for (const Case& c : {Case{"3", true}, Case{"4", false}}) {
    TempDir dir;
    write_file(dir / "Z.skf", sk);
    Dialogue d;
    d.mode_line = c.mode + " 0.1 T 0 F";
    d.structure = "1 C\nZ\n1 1 0 0 0\n";
    d.lmax = "2";
    // The file name is given without quotes.
    d.names = "Z.skf\n";
    const RunResult r = run_tesk(dir, d, "", {{"-TAVRIK_DIR", ""}});
    EXPECT_EQ(r.status, 0);
    const bool has_message =
        r.out.find(" mass of atom type            1 is too small:   0.000000000000000E+000\n") != std::string::npos;
    EXPECT_EQ(has_message, c.stops) << r.out;
    EXPECT_TRUE(ends_with(r.out, banner));
  }
}

TEST(Startup, ReadChargeWithoutFilesMeetsEndOfFile) {
  TempDir dir;
  Dialogue d;
  // The last flag asks for stored charges. With no charge file present, CHR.DAT exists after the
  // run and reading it meets end of file.
  d.mode_line = "6 0.1 T 1e-6 T";
  const RunResult r = run_tesk(dir, d);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" Reading charge from CHR.DAT\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "CHR.DAT"));
  EXPECT_NE(r.err.find("CHR.DAT"), std::string::npos) << r.err;
}

TEST(Startup, ReadChargeFromFiles) {
  {
    TempDir dir;
    // Five header lines, then one atom and charge per line, as the start-up reader expects.
    write_file(dir / "CHR.DAT", "h1\nh2\nh3\nh4\nh5\n1 4.1\n2 0.9\n3 1.0\n4 1.0\n5 1.0\n");
    Dialogue d;
    d.mode_line = "6 0.1 T 1e-6 T";
    const RunResult r = run_tesk(dir, d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Reading charge from CHR.DAT\n"), std::string::npos);
  }
  for (int atoms : {5, 3}) {
    TempDir dir;
    {
      // Records: 1.0, the integer 7, 0.0, then one (atom, 1.0) record per atom. Three atom records
      // are too few for methane's five atoms.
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

TEST(Startup, TransportModesCreateCurrentDat) {
  TempDir dir;
  Dialogue d;
  // Mode 7 leaves an empty current.dat in the working directory.
  d.mode_line = "7 0.1 T 1e-6 F";
  const RunResult r = run_tesk(dir, d);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "current.dat"));
  EXPECT_EQ(read_file(dir / "current.dat"), "");
}

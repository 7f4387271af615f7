// vibrel's input: the answers on standard input, the capacity check, the
// input files and the judgement of the displaced pairs, run as the real
// program on a diatomic model molecule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel_output.h"

using namespace testing_support;
using namespace vibrel_model;

namespace {

RunResult run_vibrel(const TempDir& dir, const std::string& answers) {
  return run_program(VIBREL_BINARY, "", answers, dir.path());
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string padded(std::string name) {
  name.resize(60, ' ');
  return name;
}

std::string not_existent(const std::string& name) { return " Input file not existent:\n " + padded(name) + "---\n \n"; }

// Runs vibrel ("2 T T") on the complete input set of mol in dir after
// `change`; the run must end with `status` (0 normal, 1 refused) and keep
// standard error empty.
RunResult run_changed_inputs(const Molecule& mol, const TempDir& dir, const std::function<void(const TempDir&)>& change,
                             int status) {
  write_inputs(mol, dir.path());
  change(dir);
  const RunResult r = run_vibrel(dir, "2 T T\n");
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.err, "");
  return r;
}

const std::string corrupt = " Input file corrupt\n \n";
const std::string error_head = " Error detected in input data:\n";

// Each case changes the complete input set of the diatomic model (each
// coordinate displaced by +-0.01 Bohr in the pairs (1,2), (3,4), (5,6) of
// its own atom) and expects the end of standard output.
TEST(InputErrors, MessagesAndEndOfRun) {
  const Molecule mol = diatomic();
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
    std::string tail;
    bool needs_permissions = false;  // root reads every file: the case is skipped there
  };
  auto remove = [](const char* file) { return [file](const TempDir& d) { std::filesystem::remove(d / file); }; };
  auto replace = [](const char* file, const char* text) {
    return [file, text](const TempDir& d) { write_file(d / file, text); };
  };
  auto geometry = [&mol](int atom, int step, std::vector<Move> moves) {
    return [&mol, atom, step, moves](const TempDir& d) { write_geometry(mol, d.path(), atom, step, moves); };
  };
  const Case cases[] = {
      {"missing MASSES-E0", remove("MASSES-E0"), not_existent("MASSES-E0")},
      {"missing POSITION.0", remove("POSITION.0"), not_existent("POSITION.0")},
      {"missing FORCE.0", remove("FORCE.0"), not_existent("FORCE.0")},
      {"missing ENERGY.1_1", remove("ENERGY.1_1"), not_existent("ENERGY.1_1")},
      {"missing DIPOLE.2_4", remove("DIPOLE.2_4"), not_existent("DIPOLE.2_4")},
      {"missing POSITION.2_5", remove("POSITION.2_5"), not_existent("POSITION.2_5")},
      {"missing FORCE.1_3 and DIPOLE.1_3: the FORCE file is opened first",
       [&](const TempDir& d) {
         remove("FORCE.1_3")(d);
         remove("DIPOLE.1_3")(d);
       },
       not_existent("FORCE.1_3")},
      {"empty ENERGY.1_3", replace("ENERGY.1_3", ""), corrupt},
      {"MASSES-E0 without the energy", replace("MASSES-E0", "14.0 16.0\n"), corrupt},
      {"unreadable coordinate in POSITION.0", replace("POSITION.0", "2 C\nN O\n1 1 0.0 0.0 x\n2 2 0.0 0.0 1.15\n"),
       corrupt},
      {"POSITION.0 ends after the first atom", replace("POSITION.0", "2 C\nN O\n1 1 0.0 0.0 0.0\n"), corrupt},
      {"DIPOLE.1_5 with two values", replace("DIPOLE.1_5", "0.1 0.2\n"), corrupt},
      {"unreadable coordinate in POSITION.1_4", replace("POSITION.1_4", "2 C\nN O\n1 1 0.0 0.0 0.0\n2 2 0.0 y 1.15\n"),
       corrupt},
      {"FORCE.0 ends after the first atom", replace("FORCE.0", "1\n2\n3\n4\n5\n1 0.0 0.0 0.0\n"), corrupt},
      {"unreadable force in FORCE.2_2", replace("FORCE.2_2", "1\n2\n3\n4\n5\n1 0.0 0.0 0.0\n2 0.0 zero 0.0\n"),
       corrupt},
      // Numbers that are not finite, or whose central difference overflows,
      // would fill every result with NaN.
      {"NaN force in FORCE.2_2", replace("FORCE.2_2", "1\n2\n3\n4\n5\n1 0.0 0.0 0.0\n2 0.0 NaN 0.0\n"), corrupt},
      {"infinite force in FORCE.0", replace("FORCE.0", "1\n2\n3\n4\n5\n1 -Inf 0.0 0.0\n2 0.0 0.0 0.0\n"), corrupt},
      {"force beyond the largest double", replace("FORCE.1_1", "1\n2\n3\n4\n5\n1 0.0 0.0 0.0\n2 2e308 0.0 0.0\n"),
       corrupt},
      {"NaN mass", replace("MASSES-E0", "14.0 nan\n-100.0\n"), corrupt},
      {"NaN dipole", replace("DIPOLE.2_3", "0.1 NaN 0.3\n"), corrupt},
      {"forces whose difference overflows",
       [&](const TempDir& d) {
         replace("FORCE.1_1", "1\n2\n3\n4\n5\n1 0.0 0.0 1e308\n2 0.0 0.0 0.0\n")(d);
         replace("FORCE.1_2", "1\n2\n3\n4\n5\n1 0.0 0.0 -1e308\n2 0.0 0.0 0.0\n")(d);
       },
       " Atom     1 component 1 moved by   0.010000\n" + corrupt},
      // Finite differences whose geometric mean overflows: H(4,1) and H(1,4)
      // of 1e162 Hartree/Bohr^2 would make every result NaN.
      {"forces whose symmetrised Hessian overflows",
       [&](const TempDir& d) {
         replace("FORCE.1_1", "1\n2\n3\n4\n5\n1 0.0 0.0 0.0\n2 -1e160 0.0 0.0\n")(d);
         replace("FORCE.1_2", "1\n2\n3\n4\n5\n1 0.0 0.0 0.0\n2 1e160 0.0 0.0\n")(d);
         replace("FORCE.2_1", "1\n2\n3\n4\n5\n1 -1e160 0.0 0.0\n2 0.0 0.0 0.0\n")(d);
         replace("FORCE.2_2", "1\n2\n3\n4\n5\n1 1e160 0.0 0.0\n2 0.0 0.0 0.0\n")(d);
       },
       " Projecting out translational and rotational space\n \n" + corrupt},
      // A file that exists but cannot be read counts as a missing one.
      {"ENERGY.1_2 is a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d / "ENERGY.1_2");
         std::filesystem::create_directory(d / "ENERGY.1_2");
       },
       not_existent("ENERGY.1_2")},
      {"FORCE.0 without read permission",
       [](const TempDir& d) { std::filesystem::permissions(d / "FORCE.0", std::filesystem::perms::none); },
       not_existent("FORCE.0"), true},
      {"pair without a displacement",
       [&](const TempDir& d) {
         geometry(1, 3, {})(d);
         geometry(1, 4, {})(d);
       },
       error_head + " No atom was displaced in this step\n \n"},
      {"displacements of 5e-5 Bohr are not seen",
       [&](const TempDir& d) {
         geometry(2, 5, {{5, 5e-5}})(d);
         geometry(2, 6, {{5, -5e-5}})(d);
       },
       error_head + " No atom was displaced in this step\n \n"},
      {"two coordinates moved in one geometry", geometry(1, 1, {{0, 0.01}, {4, 0.01}}),
       error_head + " More than one coordinate has been changed           2\n \n"},
      // The atom reported is that of the last extra coordinate over both
      // geometries: here atom 1's y in the second, after atom 2's x in the first.
      {"extra coordinates in both geometries",
       [&](const TempDir& d) {
         geometry(1, 1, {{0, 0.01}, {3, 0.01}})(d);
         geometry(1, 2, {{0, -0.01}, {1, 0.01}})(d);
       },
       error_head + " More than one coordinate has been changed           1\n \n"},
      {"coordinate never displaced",
       [&](const TempDir& d) {
         geometry(2, 1, {{0, 0.01}})(d);
         geometry(2, 2, {{0, -0.01}})(d);
       },
       " Atom     2 component 3 moved by   0.010000\n \n Some atoms were not moved in all directions\n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_permissions && ::geteuid() == 0) continue;
    TempDir dir;
    const RunResult r = run_changed_inputs(mol, dir, c.change, 1);
    EXPECT_TRUE(ends_with(r.out, c.tail)) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "hessian.dat"));
  }
}

// A broken pair prints both geometries' findings; a geometry without a
// displaced coordinate counts as atom 0, component 0, and its displacement
// is the one left from the previous pair (0 before the first).
TEST(InputErrors, BrokenPairReport) {
  const Molecule mol = diatomic();
  struct Case {
    const char* name;
    int step;
    std::vector<Move> second;
    std::string atoms, components;
    double diff2;
  };
  const Case cases[] = {
      {"second geometry undisplaced",
       2,
       {},
       " iatom1:           1  iatom2:           0",
       " ixyz1 :           1  ixyz2 :           0",
       0.0},
      {"displacements +0.01 and -0.008",
       2,
       {{0, -0.008}},
       " iatom1:           1  iatom2:           1",
       " ixyz1 :           1  ixyz2 :           1",
       -0.008},
      {"different components",
       2,
       {{1, -0.01}},
       " iatom1:           1  iatom2:           1",
       " ixyz1 :           1  ixyz2 :           2",
       -0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_inputs(mol, dir.path());
    write_geometry(mol, dir.path(), 1, c.step, c.second);
    const RunResult r = run_vibrel(dir, "2 T T\n");
    EXPECT_EQ(r.status, 1);
    const std::string head = error_head + c.atoms + "\n" + c.components + "\n Diff1 :";
    const std::size_t p = r.out.find(head);
    ASSERT_NE(p, std::string::npos) << r.out;
    EXPECT_NEAR(vibrel_test::report_value(r.out, "Diff1 :"), 0.01, 1e-6);
    EXPECT_NEAR(vibrel_test::report_value(r.out, "Diff2 :"), c.diff2, 1e-6);
    EXPECT_TRUE(ends_with(r.out, " Broken pair of displacements in this step\n \n")) << r.out;
  }
}

// Pairs that are accepted: either order of the two geometries, a pair whose
// displacements cancel to within 0.001 Bohr, and files of one atom that
// displace another atom's coordinates.
TEST(InputErrors, AcceptedPairs) {
  const Molecule mol = diatomic();
  TempDir base;
  write_inputs(mol, base.path());
  ASSERT_EQ(run_vibrel(base, "2 T T\n").status, 0);
  const std::string hessian = read_file(base / "hessian.dat");

  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
    bool same_hessian;
  };
  const Case cases[] = {
      {"minus first",
       [&](const TempDir& d) {
         for (int q = 0; q < 6; ++q) {
           write_geometry(mol, d.path(), q / 3 + 1, 2 * (q % 3) + 1, {{q, -0.01}});
           write_geometry(mol, d.path(), q / 3 + 1, 2 * (q % 3) + 2, {{q, 0.01}});
         }
       },
       true},
      {"atoms exchanged between the file sets",
       [&](const TempDir& d) {
         for (int q = 0; q < 6; ++q) {
           const int other = (q + 3) % 6;
           write_geometry(mol, d.path(), q / 3 + 1, 2 * (q % 3) + 1, {{other, 0.01}});
           write_geometry(mol, d.path(), q / 3 + 1, 2 * (q % 3) + 2, {{other, -0.01}});
         }
       },
       true},
      {"+0.01 and -0.0095",
       [&](const TempDir& d) {
         write_geometry(mol, d.path(), 1, 2, {{0, -0.0095}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const RunResult r = run_changed_inputs(mol, dir, c.change, 0);
    EXPECT_NE(r.out.find(" Atom     1 component 1 moved by   0.010000\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "hessian.dat") == hessian, c.same_hessian);
    EXPECT_TRUE(std::filesystem::exists(dir / "es.xmo"));
  }
}

// 400 atoms pass the capacity check (here the run then misses its first
// file); any larger count ends at once, before a file is read or written
// (but the lock file of the directory, taken first).
// A count below 1 is refused as well.
TEST(InputErrors, AtomCapacity) {
  TempDir dir;
  write_inputs(diatomic(), dir.path());
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != ".tesk.lock") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> inputs = listing();
  for (const char* count : {"401 T T\n", "+401 F F\n", "1e9 T T\n", "2147483647 T T\n"}) {
    SCOPED_TRACE(count);
    const RunResult r = run_vibrel(dir, count);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, " \n Computing frequencies ...\n number of atoms to large !!\n");
    EXPECT_EQ(listing(), inputs);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
  RunResult r = run_vibrel(dir, "400 T T\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, " \n Computing frequencies ...\n" + not_existent("MASSES-E0"));

  // Without atoms there is nothing to analyse: no result file is written.
  write_file(dir / "MASSES-E0", "\n-5.0\n");
  write_file(dir / "POSITION.0", "0 C\nnone\n");
  write_file(dir / "FORCE.0", "\n\n\n\n\n");
  for (const char* count : {"0 T T\n", "-3 T T\n"}) {
    r = run_vibrel(dir, count);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, " \n Computing frequencies ...\n number of atoms must be at least 1\n \n") << count;
    EXPECT_FALSE(std::filesystem::exists(dir / "hessian.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ev.out"));
  }
}

// A flag is true when its text begins with T or t and false when with F
// or f, after a period if there is one; a flag left out (a null value, or
// "/" before it) is false.
TEST(InputErrors, FlagTokens) {
  const Molecule mol = diatomic();
  struct Case {
    const char* answers;
    bool project, vectors;
  };
  const Case cases[] = {{"2 T TRUE\n", true, true},
                        {"2 true false\n", true, false},
                        {"2 True t\n", true, true},
                        {"2 FALSE Tx\n", false, true},
                        {"2 .TRUE. .false.\n", true, false},
                        {"2.9 f .True.\n", false, true},
                        {"2,F,T\n", false, true},
                        {"2 'T' \"f\"\n", true, false},
                        {"2\ntrue\nT\n", true, true},
                        {"2,,T\n", false, true},
                        {"2 T /\n", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    TempDir dir;
    write_inputs(mol, dir.path());
    const RunResult r = run_vibrel(dir, c.answers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Projecting out translational and rotational space") != std::string::npos, c.project);
    EXPECT_EQ(r.out.find("Phonon eigenvectors") != std::string::npos, c.vectors);
    EXPECT_EQ(std::filesystem::exists(dir / "es.out"), c.vectors);
    EXPECT_EQ(std::filesystem::exists(dir / "es.xmo"), c.vectors);
    EXPECT_TRUE(std::filesystem::exists(dir / "ev.out"));
  }
}

// A flag whose text begins with neither letter is an error of the text
// layer that names it and its line; nothing is read or written, and the
// results of an earlier run stay.
TEST(InputErrors, FlagTokensThatAreNoLogicalValue) {
  const Molecule mol = diatomic();
  struct Case {
    const char* answers;
    int line;
    const char* token;
  };
  const Case cases[] = {{"5 X T\n", 1, "X"},     {"2 T yes\n", 1, "yes"}, {"2 1 T\n", 1, "1"},     {"2 . T\n", 1, "."},
                        {"2 .X. F\n", 1, ".X."}, {"2 T ''\n", 1, ""},     {"2 T\nyes\n", 2, "yes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    TempDir dir;
    write_inputs(mol, dir.path());
    write_file(dir / "ev.out", "earlier\n");
    const RunResult r = run_vibrel(dir, c.answers);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vibrel: standard input, line " + std::to_string(c.line) +
                         ": expected a logical value (T or F), read '" + c.token + "'\n");
    EXPECT_EQ(r.out, " \n");
    EXPECT_EQ(read_file(dir / "ev.out"), "earlier\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "hessian.dat"));
  }
}

// Input that vibrel does not check itself ends with the text layer's
// message on standard error and a non-zero status.
TEST(InputErrors, TextLayerErrors) {
  const Molecule mol = diatomic();
  struct Case {
    const char* name;
    std::string answers;
    std::function<void(const TempDir&)> change;
    std::string out;
  };
  const Case cases[] = {
      {"two answers", "2 T\n", [](const TempDir&) {}, " \n"},
      {"atom count not a number", "two T T\n", [](const TempDir&) {}, " \n Computing frequencies ...\n"},
      {"FORCE.0 ends in its header", "2 T T\n", [](const TempDir& d) { write_file(d / "FORCE.0", "1\n2\n3\n"); }, ""},
      {"POSITION.1_3 ends in its header", "2 T T\n", [](const TempDir& d) { write_file(d / "POSITION.1_3", "2 C\n"); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_inputs(mol, dir.path());
    c.change(dir);
    const RunResult r = run_vibrel(dir, c.answers);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err, "");
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

}  // namespace

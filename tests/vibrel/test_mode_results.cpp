// Result stage of vibrel run as the real program: golden reports and files
// of a small case, parity labels, the Newton step at a stationary
// geometry, masses that are tiny or zero, and result files that cannot be
// written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/lapack.h"
#include "support/test_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel_output.h"

using namespace cmn;

using namespace testing_support;
using namespace vibrel_model;
using namespace vibrel_test;

namespace {

RunResult run_vibrel(const TempDir& dir, const std::string& answers,
                     const std::map<std::string, std::string>& env = {}) {
  return run_program(VIBREL_BINARY, "", answers, dir.path(), env);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// The diatomic model with projection and mode vectors: every report and
// file. hessian.dat holds the count and 21 values, three to a line.
TEST(ModeResults, DiatomicGolden) {
  TempDir dir;
  write_inputs(diatomic(), dir.path());
  const RunResult r = run_vibrel(dir, "2 T T\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string hessian = read_file(dir / "hessian.dat");
  EXPECT_EQ(count_lines(hessian), 8);
  EXPECT_EQ(hessian.substr(0, 14), "            6\n");
  expect_golden(r.out, "vibrel/diatomic.out");
  expect_golden(hessian, "vibrel/hessian.dat");
  expect_golden(read_file(dir / "ev.out"), "vibrel/ev.out");
  expect_golden(read_file(dir / "ir.out"), "vibrel/ir.out");
  expect_golden(read_file(dir / "es.out"), "vibrel/es.out");
  expect_golden(read_file(dir / "es.xmo"), "vibrel/es.xmo");
  EXPECT_FALSE(std::filesystem::exists(dir / "fort.7"));
}

// With an inversion centre each vibration is labelled g or u by how the
// mode moves mirror-image atoms (here checked on the exact Hessian's modes);
// the translations and rotations are labelled 0.
TEST(ModeResults, ParityLabels) {
  const Molecule mol = centrosymmetric();
  TempDir dir;
  write_inputs(mol, dir.path(), 0.0025);
  const RunResult r = run_vibrel(dir, "4 T F\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Inversion symmetry found\n"), std::string::npos);
  const auto table = frequency_table(r.out);
  ASSERT_EQ(table.size(), 12u);

  // Exact mass-weighted Hessian: its six largest eigenvalues are the
  // vibrations (the rigid motions have eigenvalue zero or are mixed in
  // below them only when the geometry is not stationary; here they are
  // projected out by vibrel, and the vibrations are well above).
  const int n = 12;
  const auto x = mol.reference_bohr();
  const auto h = mol.hessian(x);
  const auto m = mol.masses_per_coordinate();
  std::vector<double> hw(n * n), w(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) hw[i + n * j] = h[i + n * j] / std::sqrt(m[i] * m[j]);
  ASSERT_EQ(lapack::dsyev('V', 'U', n, hw.data(), n, w.data()), 0);
  const int partner[4] = {1, 0, 3, 2};
  int g = 0, u = 0;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(table[k].label, '0');
  for (int k = 6; k < n; ++k) {
    double s = 0.0;
    for (int a = 0; a < 4; ++a)
      for (int c = 0; c < 3; ++c)
        s +=
            hw[3 * a + c + n * k] / std::sqrt(m[3 * a]) * hw[3 * partner[a] + c + n * k] / std::sqrt(m[3 * partner[a]]);
    EXPECT_EQ(table[k].label, s < 0.0 ? 'g' : 'u') << "mode " << k + 1;
    (table[k].label == 'g' ? g : u) += 1;
  }
  EXPECT_EQ(g, 3);
  EXPECT_EQ(u, 3);
}

// At a stationary geometry (rest lengths equal to the bond lengths) the
// Newton step is zero: the predicted geometry is the input in Bohr and the
// predicted energy the reference energy.
TEST(ModeResults, StationaryGeometry) {
  Molecule mol = bent_triatomic();
  const auto x = mol.reference_bohr();
  for (Spring& s : mol.springs) {
    double r2 = 0.0;
    for (int c = 0; c < 3; ++c) r2 += (x[3 * s.i + c] - x[3 * s.j + c]) * (x[3 * s.i + c] - x[3 * s.j + c]);
    s.r0 = std::sqrt(r2);
  }
  TempDir dir;
  write_inputs(mol, dir.path());
  const RunResult r = run_vibrel(dir, "3 F F\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto geometry = predicted_geometry(r.out);
  ASSERT_EQ(geometry.size(), 3u);
  for (int a = 0; a < 3; ++a) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(geometry[a][c], x[3 * a + c], 1e-8);
    EXPECT_EQ(geometry[a][3], 0.0);
  }
  EXPECT_EQ(report_value(r.out, "Total displacement for new geometry :"), 0.0);
  EXPECT_EQ(report_value(r.out, "Predicted total energy for new geometry:"),
            report_value(r.out, "Total energy for old geometry:"));
}

TEST(ModeResults, TinyMassIsUsedWithWarning) {
  TempDir dir;
  write_inputs(diatomic(), dir.path());
  write_file(dir / "MASSES-E0", "14.003\n0.0005\n-10.0\n");
  const RunResult r = run_vibrel(dir, "2 T T\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   5.000000000000000E-004\n   -10.0000000000000     \n Warning, tiny mass found\n \n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_column(dir / "ev.out").size(), 6u);
}

// A zero mass makes the metric singular: the eigen driver lists the zero
// eigenvalues of the mass matrix with their vectors in the diagnostics
// file and ends the run with one line on standard error that names the
// cause and the file; hessian.dat is complete, no other result exists.
TEST(ModeResults, ZeroMassEndsInDiagnostics) {
  TempDir dir;
  write_inputs(diatomic(), dir.path());
  write_file(dir / "MASSES-E0", "14.003\n0.0\n-10.0\n");
  const RunResult r = run_vibrel(dir, "2 T T\n", {{"FORT7", (dir / "diag.txt").string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vibrel: the mass matrix is not positive definite (a mass in MASSES-E0 is 0 or below); "
            "diagnostics in " +
                (dir / "diag.txt").string() + "\n");
  EXPECT_TRUE(ends_with(r.out, " Diagonalizing hessian matrix\n \n")) << r.out;
  EXPECT_EQ(count_lines(read_file(dir / "hessian.dat")), 8);
  EXPECT_FALSE(std::filesystem::exists(dir / "ev.out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "fort.7"));
  const std::string diag = read_file(dir / "diag.txt");
  const std::string head = "0ERROR IN REDUC\n0NON-POSITIVE DEFINITE MATRIX FOUND\n IERR=   43 =7*N+1\n";
  EXPECT_EQ(diag.substr(0, head.size()), head);
  // The three coordinates of the massless atom, as unit vectors.
  const std::string zero = " 0.000000D+00", one = " 0.100000D+01";
  EXPECT_TRUE(ends_with(diag, "\n   1   0.000000E+00\n0    1     " + zero + zero + zero + one + zero + zero +
                                  "\n\n   2   0.000000E+00\n0    2     " + zero + zero + zero + zero + one + zero +
                                  "\n\n   3   0.000000E+00\n0    3     " + zero + zero + zero + zero + zero + one +
                                  "\n"))
      << diag;
  // Without FORT7 the line names fort.7 in the working directory.
  const RunResult plain = run_vibrel(dir, "2 T T\n", {{"-FORT7", ""}});
  EXPECT_EQ(plain.status, 1);
  EXPECT_TRUE(ends_with(plain.err, "; diagnostics in fort.7\n")) << plain.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "fort.7"));
}

// A result file that cannot be written ends the run with the message and
// exit status 0; the files completed before it stay, and es.out is not left
// without its partner es.xmo (not even an es.out of an earlier run).
TEST(ModeResults, UnopenableResultFile) {
  struct Case {
    const char* blocked;
    bool directory;           // blocked by a directory of that name, else by a read-only file
    std::size_t ev_lines;     // lines of ev.out after the run (0: absent or empty)
    bool ir_out, old_es_out;  // ir.out written; an es.out of an earlier run
  };
  const Case cases[] = {
      {"ev.out", true, 0, false, false}, {"ir.out", true, 6, false, false},  {"es.xmo", true, 6, true, true},
      {"es.out", true, 6, true, false},  {"ev.out", false, 0, false, false}, {"es.xmo", false, 6, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.blocked) + (c.directory ? " (directory)" : " (read-only)"));
    if (!c.directory && ::geteuid() == 0) continue;  // root writes read-only files
    TempDir dir;
    write_inputs(diatomic(), dir.path());
    if (c.old_es_out) write_file(dir / "es.out", "left by an earlier run\n");
    if (c.directory) {
      std::filesystem::create_directory(dir / c.blocked);
    } else {
      write_file(dir / c.blocked, "");
      std::filesystem::permissions(dir / c.blocked, std::filesystem::perms::owner_read);
    }
    const RunResult r = run_vibrel(dir, "2 T T\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ends_with(r.out, " \n unable to open output file\n \n")) << r.out;
    if (std::string(c.blocked) != "ev.out") {
      EXPECT_EQ(read_column(dir / "ev.out").size(), c.ev_lines);
    }
    EXPECT_EQ(std::filesystem::exists(dir / "ir.out") && !std::filesystem::is_directory(dir / "ir.out"), c.ir_out);
    EXPECT_FALSE(std::filesystem::is_regular_file(dir / "es.out"));
    EXPECT_FALSE(std::filesystem::is_regular_file(dir / "es.xmo"));
  }
}

// A result file on a full disk (a link to /dev/full, which takes nothing):
// the run ends with the text layer's message naming the file and the
// reason, and a non-zero status. The file is removed rather than left
// truncated for tesk to read, es.out and es.xmo go together, and the files
// completed before it stay.
TEST(ModeResults, ResultFileOnAFullDisk) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* full;
    std::vector<const char*> kept;  // complete afterwards; every other result file is absent
  };
  const Case cases[] = {
      {"hessian.dat", {}},
      {"ev.out", {"hessian.dat"}},
      {"ir.out", {"hessian.dat", "ev.out"}},
      {"es.out", {"hessian.dat", "ev.out", "ir.out"}},
      {"es.xmo", {"hessian.dat", "ev.out", "ir.out"}},
  };
  const char* const results[] = {"hessian.dat", "ev.out", "ir.out", "es.out", "es.xmo"};
  TempDir complete;
  write_inputs(diatomic(), complete.path());
  ASSERT_EQ(run_vibrel(complete, "2 T T\n").status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    TempDir dir;
    write_inputs(diatomic(), dir.path());
    std::filesystem::create_symlink("/dev/full", dir / c.full);
    const RunResult r = run_vibrel(dir, "2 T T\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("vibrel: ") + c.full + ": cannot write file (No space left on device)\n");
    EXPECT_EQ(r.out.find("Predicted ground state geometry"), std::string::npos) << r.out;
    for (const char* f : results) {
      const bool kept = std::find_if(c.kept.begin(), c.kept.end(),
                                     [&](const char* k) { return std::string(k) == f; }) != c.kept.end();
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / f)), kept) << f;
      if (kept) {
        EXPECT_EQ(read_file(dir / f), read_file(complete / f)) << f;
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// The eigen driver's diagnostics on a full disk (FORT7 names a link to
// /dev/full; a test never names the device itself, which a program that
// replaced its files by renaming would destroy): the run ends with the
// message naming the file, not with exit status 0.
TEST(ModeResults, DiagnosticsOnAFullDisk) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  write_inputs(diatomic(), dir.path());
  write_file(dir / "MASSES-E0", "14.003\n0.0\n-10.0\n");
  const std::string diagnostics = (dir / "diagnostics").string();
  std::filesystem::create_symlink("/dev/full", diagnostics);
  const RunResult r = run_vibrel(dir, "2 T T\n", {{"FORT7", diagnostics}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vibrel: " + diagnostics + ": cannot write file (No space left on device)\n");
  EXPECT_TRUE(ends_with(r.out, " Diagonalizing hessian matrix\n \n")) << r.out;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace

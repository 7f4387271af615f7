// Results that are not finite, or that their fields in the result files
// cannot print. A value of the mode files ends the run before any of them
// is printed or written, naming the input behind it; the mode files of an
// earlier run stay, and hessian.dat, written before the eigenproblem, holds
// what the forces gave. An intensity that ir.out cannot print withholds
// ir.out alone. Run as the real program on small model molecules with one
// input damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel/result_checks.h"

using namespace testing_support;
using namespace vibrel_model;

namespace {

namespace fs = std::filesystem;

const char* const mode_files[] = {"ev.out", "ir.out", "es.out", "es.xmo"};
const char* const results[] = {"hessian.dat", "ev.out", "ir.out", "es.out", "es.xmo"};

// Replaces the force component `column` (1..3) of atom `atom` in a FORCE
// file of the model (header of five lines, one line per atom).
void set_force(const fs::path& file, int atom, int column, const std::string& value) {
  std::string text = read_file(file);
  std::size_t line = 0;
  for (int n = 0; n < 5 + atom - 1; ++n) line = text.find('\n', line) + 1;
  std::size_t start = line;
  for (int field = 0; field <= column; ++field) {
    start = text.find_first_not_of(' ', start);
    if (field < column) start = text.find(' ', start);
  }
  const std::size_t end = text.find_first_of(" \n", start);
  write_file(file, text.substr(0, start) + value + text.substr(end));
}

// The masses of a model molecule's MASSES-E0 with one replaced.
void set_mass(const Molecule& mol, const fs::path& dir, int atom, const std::string& mass) {
  std::string text;
  for (std::size_t a = 0; a < mol.atoms.size(); ++a)
    text += (int(a) + 1 == atom ? mass : std::to_string(mol.atoms[a].mass)) + "\n";
  write_file(dir / "MASSES-E0", text + "-10.0\n");
}

Molecule without_springs(Molecule mol) {
  mol.springs.clear();
  return mol;
}

Molecule far_apart(Molecule mol) {
  mol.atoms[1].angstrom = {0.0, 0.0, 1e7};
  return without_springs(mol);
}

// Replaces the dipoles of the diatomic model by mu = (0, 0, g (z2 - z1)) at
// each displaced geometry as vibrel reads it back, with g chosen so that
// the stretch, the only mode that changes z2 - z1, has the infrared
// intensity `intensity`: g^2 / mu_r times 3.5710643119105887 (per Bohr^2
// to per Angstrom^2), mu_r the reduced mass in amu. Every other mode keeps
// z2 - z1 and carries none.
void write_stretch_dipoles(const Molecule& mol, const fs::path& dir, double intensity) {
  const double m1 = mol.atoms[0].mass, m2 = mol.atoms[1].mass;
  const double g = std::sqrt(intensity * (m1 * m2 / (m1 + m2)) / 3.5710643119105887);
  for (int q = 0; q < mol.n3(); ++q)
    for (int k = 0; k < 2; ++k) {
      std::vector<double> x = mol.reference_bohr();
      x[q] += k == 0 ? 0.01 : -0.01;
      x = as_read(mol, x);
      char text[64];
      std::snprintf(text, sizeof text, "0.0 0.0 %.17g\n", g * (x[5] - x[2]));
      write_file(dir / ("DIPOLE." + std::to_string(q / 3 + 1) + "_" + std::to_string(2 * (q % 3) + 1 + k)), text);
    }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace

// Each case damages one input of a complete set; the run ends after the
// eigenproblem with the result and the input behind it, before any mode
// file is printed or written. Standard output ends with the message.
TEST(ResultChecks, OutOfRangeResultsNameTheirInput) {
  struct Case {
    const char* name;
    Molecule mol;
    const char* answers;
    std::function<void(const fs::path&)> damage;
    std::string result;  // the message line after "Result out of range: "
    std::string input;   // the line after "It comes from "
  };
  const Molecule bent = bent_triatomic();
  const Case cases[] = {
      {"a force of 1e300 on the displaced coordinate", bent, "3 T T\n",
       [](const fs::path& d) { set_force(d / "FORCE.1_1", 1, 1, "1e300"); },
       "wavenumber (1/cm) of mode 1 for ev.out = -1.26343e+146",
       "the forces in FORCE.1_1 and FORCE.1_2, the pair that displaces atom 1 along x"},
      // Atom 1's force in a geometry that displaces atom 3: the pair of
      // atom 3 is named, not the pair whose column the symmetrisation mixes in.
      {"a force of 1e160 on another atom", bent, "3 T T\n",
       [](const fs::path& d) { set_force(d / "FORCE.3_5", 1, 3, "1e160"); },
       "wavenumber (1/cm) of mode 1 for ev.out = -7.01396e+42",
       "the forces in FORCE.3_5 and FORCE.3_6, the pair that displaces atom 3 along z"},
      {"a mass of 1e-300", bent, "3 T T\n", [&](const fs::path& d) { set_mass(bent, d, 2, "1e-300"); },
       "wavenumber (1/cm) of mode 1 for ev.out = -4.95567e+145", "the mass of atom 2 in MASSES-E0"},
      // A tiny mass that the results can carry is not blamed for a force.
      {"a tiny mass beside a force of 1e200", bent, "3 T T\n",
       [&](const fs::path& d) {
         set_mass(bent, d, 2, "0.0005");
         set_force(d / "FORCE.3_6", 3, 3, "-1e200");
       },
       "wavenumber (1/cm) of mode 1 for ev.out = -1.47838e+104",
       "the forces in FORCE.3_5 and FORCE.3_6, the pair that displaces atom 3 along z"},
      // Without springs every wavenumber is 0 and fits; the mode vectors
      // grow as one over the square root of the mass, or reach far out.
      {"no curvature, a mass of 1e-14", without_springs(diatomic()), "2 F T\n",
       [&](const fs::path& d) { set_mass(diatomic(), d, 2, "1e-14"); },
       "mode vector of mode 4 on atom 2 for es.out and es.xmo = 1e+07", "the mass of atom 2 in MASSES-E0"},
      {"no curvature, atoms 1e7 Angstrom apart", far_apart(diatomic()), "2 F T\n", [](const fs::path&) {},
       "mode vector of mode 3 on atom 1 times its position for es.out = -2.69265e+06",
       "the position of atom 1 in POSITION.0"},
      // FORCE.0 enters only the harmonic step, which then overflows.
      {"a reference force of 1e300", bent, "3 T F\n",
       [](const fs::path& d) { set_force(d / "FORCE.0", 1, 3, "1e300"); },
       "total displacement for the new geometry (Bohr) = inf",
       "the reference forces in FORCE.0 along mode 7 (wavenumber 862.029 1/cm)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_inputs(c.mol, dir.path());
    c.damage(dir.path());
    for (const char* f : results) write_file(dir / f, std::string("earlier ") + f + "\n");
    const RunResult r = run_program(VIBREL_BINARY, "", c.answers, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(" Diagonalizing hessian matrix\n \n Result out of range: " + c.result +
                                "\n It comes from " + c.input + ".\n \n"))
        << r.out.substr(r.out.rfind("Diagonalizing"));
    for (const char* f : mode_files) EXPECT_EQ(read_file(dir / f), std::string("earlier ") + f + "\n") << f;
    const std::string n3 = std::to_string(c.mol.n3());
    EXPECT_TRUE(read_file(dir / "hessian.dat").starts_with(std::string(13 - n3.size(), ' ') + n3 + "\n"));
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// An infrared intensity up to 9999999.999999 fits ir.out's F14.6 (no
// column for the sign of a positive value). One that does not fit leaves
// ir.out as it was and is named on standard error with its mode, its value
// and the dipoles behind it; the run ends with status 1, yet standard output
// and every other result file are those of the same run with printable
// dipoles.
TEST(ResultChecks, IntensitiesBeyondIrOut) {
  struct Case {
    const char* name;
    Molecule mol;
    const char* answers;
    std::function<void(const fs::path&)> dipoles;
    double intensity;      // of the last mode, when ir.out is written; 0 otherwise
    std::string err_head;  // standard error, up to the number of other modes that do not fit
    std::string err_tail;  // and after it
  };
  const Molecule two = diatomic();
  const std::string left = "vibrel: ir.out left as it was: the infrared intensity of mode ";
  const Case cases[] = {
      {"4.56e6", two, "2 T T\n", [&](const fs::path& d) { write_stretch_dipoles(two, d, 4.56e6); }, 4.56e6, "", ""},
      {"2e7", two, "2 T T\n", [&](const fs::path& d) { write_stretch_dipoles(two, d, 2e7); }, 0.0,
       left + "6, 2e+07, does not fit its field F14.6",
       "; it comes from the dipoles in DIPOLE.1_5 and DIPOLE.1_6, the pair that displaces atom 1 along z\n"},
      {"a dipole of 1e300", bent_triatomic(), "3 T F\n",
       [](const fs::path& d) { write_file(d / "DIPOLE.2_3", "1e300 0.0 0.0\n"); }, 0.0,
       left + "1, inf, does not fit its field F14.6 (nor do those of ",
       " more modes); it comes from the dipoles in DIPOLE.2_3 and DIPOLE.2_4, the pair that displaces atom 2 along "
       "y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir plain;
    write_inputs(c.mol, plain.path());
    const RunResult sound = run_program(VIBREL_BINARY, "", c.answers, plain.path());
    ASSERT_EQ(sound.status, 0) << sound.err;
    TempDir dir;
    write_inputs(c.mol, dir.path());
    c.dipoles(dir.path());
    write_file(dir / "ir.out", "earlier ir.out\n");
    const RunResult r = run_program(VIBREL_BINARY, "", c.answers, dir.path());
    EXPECT_EQ(r.out, sound.out);
    for (const char* f : {"hessian.dat", "ev.out", "es.out", "es.xmo"}) {
      ASSERT_EQ(fs::exists(dir / f), fs::exists(plain / f)) << f;
      if (fs::exists(plain / f)) {
        EXPECT_EQ(read_file(dir / f), read_file(plain / f)) << f;
      }
    }
    if (c.intensity > 0.0) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      const std::vector<std::string> ir = lines_of(read_file(dir / "ir.out"));
      ASSERT_EQ(int(ir.size()), c.mol.n3());
      EXPECT_EQ(ir.back().size(), 14u);
      EXPECT_NEAR(std::stod(ir.back()), c.intensity, 1e-6 * c.intensity) << ir.back();
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with(c.err_head)) << r.err;
      EXPECT_TRUE(r.err.ends_with(c.err_tail)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(read_file(dir / "ir.out"), "earlier ir.out\n");
    }
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// ev.out's F14.6 holds a wavenumber up to 9999999.999999 1/cm but an
// imaginary one only down to -999999.999999: a diatomic whose spring gives
// the stretch 2e6 1/cm runs to its end, the same spring with the opposite
// sign is refused, naming the pair of force files behind it.
TEST(ResultChecks, WavenumbersAgainstTheFieldOfEvOut) {
  // The stretch's eigenvalue k / mu_r (Hartree/Bohr^2/amu), times
  // 9.682889679e14 x 5.308837459e-12 in its square root, is 2e6 1/cm.
  const Molecule base = diatomic();
  const double mu_r = base.atoms[0].mass * base.atoms[1].mass / (base.atoms[0].mass + base.atoms[1].mass);
  const double k = std::pow(2e6 / (9.682889679e14 * 5.308837459e-12), 2) * mu_r;
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    Molecule mol = base;
    mol.springs[0].k = sign * k;
    TempDir dir;
    write_inputs(mol, dir.path());
    write_file(dir / "ev.out", "earlier ev.out\n");
    const RunResult r = run_program(VIBREL_BINARY, "", "2 T T\n", dir.path());
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> ev = lines_of(read_file(dir / "ev.out"));
    if (sign > 0) {
      EXPECT_EQ(r.status, 0);
      ASSERT_EQ(ev.size(), 6u);
      EXPECT_EQ(ev.back().size(), 14u);
      EXPECT_NEAR(std::stod(ev.back()), 2e6, 1e-3) << ev.back();
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(
          r.out.ends_with(" Result out of range: wavenumber (1/cm) of mode 1 for ev.out = -2e+06\n"
                          " It comes from the forces in FORCE.1_5 and FORCE.1_6, the pair that displaces"
                          " atom 1 along z.\n \n"))
          << r.out.substr(r.out.rfind("Diagonalizing"));
      EXPECT_EQ(ev, std::vector<std::string>{"earlier ev.out"});
    }
  }
}

// A field Fw.d prints a value rounded to d decimals with its point and,
// for a negative value only, its sign: F14.6 holds 9999999.999999 and
// -999999.999999, not a value that rounds beyond either. A value that is not
// finite fits no field.
TEST(ResultChecks, FieldBounds) {
  struct Case {
    double x;
    int width, decimals;
    bool fits;
  };
  const Case cases[] = {
      {4.56e6, 14, 6, true},
      {9999999.9999994, 14, 6, true},
      {9999999.9999996, 14, 6, false},
      {2e7, 14, 6, false},
      {-4.56e6, 14, 6, false},
      {-999999.9999994, 14, 6, true},
      {-999999.9999996, 14, 6, false},
      {0.0, 14, 6, true},
      {-0.0000004, 14, 6, true},
      {9999999.999999999, 20, 12, true},
      {-999999.9999999999, 20, 12, true},
      {-1e6, 20, 12, false},
      {1e7, 20, 12, false},
      {1e300, 14, 6, false},
      {std::numeric_limits<double>::infinity(), 14, 6, false},
      {-std::numeric_limits<double>::infinity(), 14, 6, false},
      {std::numeric_limits<double>::quiet_NaN(), 14, 6, false},
  };
  for (const Case& c : cases) EXPECT_EQ(vibrel::fits_fixed(c.x, c.width, c.decimals), c.fits) << c.x;
}

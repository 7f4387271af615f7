// Results that are not finite, or do not fit their fields in the result
// files, end the run before anything of them is printed or written, naming
// the input behind them; the result files of an earlier run stay. Run as
// the real program on small model molecules with one input damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/text/fixed_format.h"
#include "support/test_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel/result_checks.h"

using namespace testing_support;
using namespace vibrel_model;

namespace {

namespace fs = std::filesystem;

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

}  // namespace

// Each case damages one input of a complete set; the run ends after the
// eigenproblem with the result and the input behind it, before any result
// is printed or written. Standard output ends with the message.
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
      {"a dipole of 1e300", bent, "3 T T\n", [](const fs::path& d) { write_file(d / "DIPOLE.2_3", "1e300 0.0 0.0\n"); },
       "infrared intensity of mode 1 for ir.out = inf",
       "the dipoles in DIPOLE.2_3 and DIPOLE.2_4, the pair that displaces atom 2 along y"},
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
    for (const char* f : results) EXPECT_EQ(read_file(dir / f), std::string("earlier ") + f + "\n") << f;
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// The bound of a field Fw.d holds for either sign, after rounding to d
// decimals: F14.6 holds 999999.999999 and -999999.999999, not a value that
// rounds to 1000000.000000. Each finite case agrees with the writer: its
// negative prints without asterisks exactly when it fits.
TEST(ResultChecks, FieldBounds) {
  struct Case {
    double x;
    int width, decimals;
    bool fits;
  };
  const Case cases[] = {
      {999999.9999994, 14, 6, true},
      {-999999.9999994, 14, 6, true},
      {999999.9999996, 14, 6, false},
      {-1e6, 14, 6, false},
      {0.0, 14, 6, true},
      {-0.0000004, 14, 6, true},
      {999999.9999999999, 20, 12, true},
      {1e6, 20, 12, false},
      {1e300, 14, 6, false},
      {std::numeric_limits<double>::infinity(), 14, 6, false},
      {std::numeric_limits<double>::quiet_NaN(), 14, 6, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vibrel::fits_fixed(c.x, c.width, c.decimals), c.fits) << c.x;
    if (!std::isfinite(c.x)) continue;
    const cmn::Layout field("(F" + std::to_string(c.width) + "." + std::to_string(c.decimals) + ")");
    EXPECT_EQ(cmn::fmt_string(field, -std::fabs(c.x)).find('*') == std::string::npos, c.fits) << c.x;
  }
}

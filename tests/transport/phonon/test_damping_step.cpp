// The step of the damping's difference quotient, the first mode's squared
// energy / 50 for every mode, against the squared energies of the phonon
// system: refused below 1e-10 of their scale, where the quotient would be
// round-off, naming the line of phph/evmol.out and the value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/stop_message.h"
#include "transport/phonon/mode_damping.h"

namespace {

using testing_support::stop_message;
using transport::check_damping_step;
using transport::MolecularModes;

// Modes of these wavenumbers (1/cm), read from the lines 3, 4, ... of
// phph/evmol.out.
MolecularModes modes_of(const std::vector<double>& wavenumbers) {
  MolecularModes m;
  long line = 3;
  for (const double w : wavenumbers) {
    m.freq.push_back(w / 219475.0);
    m.evmol_lines.push_back(line++);
  }
  return m;
}

double squared(double wavenumber) { return (wavenumber / 219475.0) * (wavenumber / 219475.0); }

TEST(DampingStep, RefusedBelowRoundOffOfTheSystemsSquaredEnergies) {
  struct Case {
    const char* what;
    std::vector<double> wavenumbers;
    double system_scale;  // force constants over masses (Hartree^2)
    bool refused;
  };
  const Case cases[] = {
      // (1 / 14000)^2 / 50 = 1.02e-10 of the largest squared energy.
      {"1 1/cm beside 14000 1/cm", {1.0, 500.0, 14000.0}, 0.0, false},
      {"1 1/cm beside 15000 1/cm", {1.0, 500.0, 15000.0}, 0.0, true},
      {"1 1/cm beside force constants of 15000 1/cm", {1.0, 500.0}, squared(15000.0), true},
      {"a translation alone, refused by the force constants", {-5.2e-5}, squared(300.0), true},
      {"one mode, no other scale", {50.0}, 0.0, false},
      {"a negative first mode of sound size", {-79.19, 1626.66}, squared(1626.66), false},
      {"a first mode of zero energy, nothing else", {0.0}, 0.0, true},
      {"zero energy beside vibrations", {0.0, 100.0}, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MolecularModes modes = modes_of(c.wavenumbers);
    if (!c.refused) {
      check_damping_step(modes, c.system_scale);  // a stop fails the test
      continue;
    }
    const std::string message = stop_message([&] { check_damping_step(modes, c.system_scale); });
    EXPECT_EQ(message.rfind("ERROR phph/evmol.out line 3: wavenumber ", 0), 0u) << message;
    EXPECT_NE(message.find("the modes of the molecule with the contact atoms held fixed (no translations or "
                           "rotations)"),
              std::string::npos)
        << message;
  }
}

TEST(DampingStep, MessageNamesTheStepAndTheScale) {
  const MolecularModes modes = modes_of({-5.2e-5, 79.19, 1626.66});
  EXPECT_EQ(stop_message([&] { check_damping_step(modes, 1e-6); }),
            "ERROR phph/evmol.out line 3: wavenumber -5.2e-05 1/cm of the first mode of phph/MODES.DEF gives the "
            "damping's difference quotient the step (its squared energy / 50) 1.12271e-21 Hartree^2, below 1e-10 of "
            "the phonon system's squared energies (5.49318e-05 Hartree^2): the quotient would be round-off. The "
            "phonon stage takes the modes of the molecule with the contact atoms held fixed (no translations or "
            "rotations): list a vibration first\n");
}

// A squared energy beyond a double leaves the self-energy no argument.
TEST(DampingStep, SquaredEnergyBeyondADoubleIsRefused) {
  const MolecularModes modes = modes_of({100.0, 1e200});
  EXPECT_EQ(stop_message([&] { check_damping_step(modes, 0.0); }),
            "phonon stage: mode 2 of phph/MODES.DEF has the wavenumber 1e+200 1/cm, whose squared energy is beyond a "
            "double; no damping rate\n");
}

// The scale of the force constants: the largest K_ii / M_ii.
TEST(DampingStep, ForceConstantScaleIsTheLargestDiagonalOverMass) {
  cmn::Mat<double> k(3, 3);
  k(1, 1) = 2.0;
  k(2, 2) = 9.0;
  k(3, 3) = 1.0;
  k(1, 2) = k(2, 1) = 100.0;  // off the diagonal: not counted
  EXPECT_EQ(transport::force_constant_scale(k, {1.0, 12.0, 0.5}), 2.0);
  EXPECT_EQ(transport::force_constant_scale(k, {1.0, 3.0, 0.5}), 3.0);
  EXPECT_EQ(transport::force_constant_scale(k, {1.0, 0.0, 0.5}), 2.0);  // no mass: left out
}

}  // namespace

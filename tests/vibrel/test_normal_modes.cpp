// The analysis of single normal modes: wavenumbers and zero-point energy
// from the eigenvalues, the vibrational-content threshold, the harmonic
// Newton step, and the parity labels under inversion. Reference values in
// atomic units with CODATA constants, which the program's own conversion
// factors match to a few parts in 10^7.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "vibrel/normal_modes.h"
#include "vibrel_fixture.h"

using namespace cmn;
using namespace vibrel;

using vibrel_test::make_input;

namespace {

constexpr double electron_masses_per_amu = 1822.888486;
constexpr double wavenumber_per_hartree = 219474.6313702;  // 1/cm

// Angular frequency in atomic units (Hartree) of an eigenvalue in
// Hartree / (Bohr^2 amu).
double omega_au(double lambda) { return std::sqrt(std::fabs(lambda) / electron_masses_per_amu); }

// Imaginary modes get negative wavenumbers and still add their magnitude
// to the zero-point energy when they are vibrational (content of
// translation and rotation below 0.01); a mode with content 0.01 or more
// adds nothing, but gets its wavenumber all the same.
TEST(NormalModes, WavenumbersAndZeroPointEnergy) {
  struct Case {
    double lambda, trans, rot;
    bool vibrational;
  };
  const Case cases[] = {
      {-0.01, 0.0, 0.0, true},    {0.04, 0.005, 0.0049, true}, {0.09, 0.0, 0.01, false},
      {-0.0004, 0.7, 0.7, false}, {0.25, 0.0, 0.0, true},      {0.0, 0.0, 0.0, true},
  };
  const int n = sizeof cases / sizeof cases[0];
  auto v = make_input({{1.0, {0, 0, 0}}, {2.0, {1, 0, 0}}});
  ASSERT_EQ(v->n3, n);
  auto m = std::make_unique<ModeAnalysis>();
  double zpe = 0.0;
  for (int k = 1; k <= n; ++k) {
    m->ev(k) = cases[k - 1].lambda;
    m->chtrans(k) = cases[k - 1].trans;
    m->chrot(k) = cases[k - 1].rot;
    if (cases[k - 1].vibrational) zpe += 0.5 * omega_au(cases[k - 1].lambda);
  }
  wavenumbers_and_zero_point_energy(*v, *m);
  for (int k = 1; k <= n; ++k) {
    const double lambda = cases[k - 1].lambda;
    const double expected = std::copysign(omega_au(lambda) * wavenumber_per_hartree, lambda);
    EXPECT_NEAR(m->ev(k), expected, 1e-6 * std::fabs(expected)) << "mode " << k;
    EXPECT_EQ(std::signbit(m->ev(k)), lambda < 0.0) << "mode " << k;
  }
  EXPECT_NEAR(m->zpe, zpe, 1e-6 * zpe);
}

// One atom of mass 2 amu with the force (0.1, 0, 0.3) Hartree/Bohr and
// modes along x, y, z. A harmonic mode of curvature k moves the atom by
// f/k and lowers the energy by f^2/(2k); a vibrational mode with a zero
// eigenvalue has no curvature to step along and is left out, as is every
// mode with too much translation or rotation in it.
TEST(NormalModes, NewtonStep) {
  struct Case {
    const char* name;
    double lambda[3];
    double content[3];
    double dr[3];  // Bohr
    double de;     // Hartree
  };
  const double fx = 0.1, fz = 0.3, mass = 2.0;
  // Curvature k = lambda * mass along a Cartesian mode.
  const Case cases[] = {
      {"all vibrational",
       {0.05, 0.2, 0.5},
       {0, 0, 0},
       {fx / (0.1), 0.0, fz / 1.0},
       -(fx * fx / (2 * 0.1) + fz * fz / (2 * 1.0))},
      {"zero eigenvalue along x", {0.0, 0.2, 0.5}, {0, 0, 0}, {0.0, 0.0, fz / 1.0}, -fz * fz / (2 * 1.0)},
      {"z mode with content 0.01", {0.05, 0.2, 0.5}, {0, 0, 0.01}, {fx / 0.1, 0.0, 0.0}, -fx * fx / (2 * 0.1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = make_input({{mass, {0, 0, 0}}});
    v->fgr(1) = fx;
    v->fgr(3) = fz;
    auto m = std::make_unique<ModeAnalysis>();
    for (int k = 1; k <= 3; ++k) {
      m->evc(k, k) = 1.0 / std::sqrt(mass);  // unit length in the mass metric
      m->ev(k) = c.lambda[k - 1];
      m->chtrans(k) = c.content[k - 1];
    }
    newton_step(*v, *m);
    double length = 0.0;
    for (int q = 1; q <= 3; ++q) {
      EXPECT_NEAR(m->dr(q), c.dr[q - 1], 1e-14);
      length += c.dr[q - 1] * c.dr[q - 1];
    }
    EXPECT_NEAR(m->de, c.de, 1e-14);
    EXPECT_NEAR(m->total_displacement, std::sqrt(length), 1e-14);
  }
}

// Two atoms of equal mass, mirror images through the centre of mass. A
// mode that moves them in opposite directions is unchanged by inversion
// (g), one that moves them alike changes sign (u); a mode with more than
// 1e-4 of translation and rotation gets no label, and without inversion
// symmetry no mode gets one.
TEST(NormalModes, ParityLabels) {
  struct Case {
    const char* name;
    double a1[3], a2[3];  // mode on atoms 1 and 2
    double content;
    bool inversion;
    char label;
  };
  const Case cases[] = {
      {"stretch", {0, 0, 1}, {0, 0, -1}, 0.0, true, 'g'},
      {"bend against each other", {1, 0, 0}, {-1, 0, 0}, 1e-4, true, 'g'},
      {"antisymmetric", {0, 1, 0}, {0, 1, 0}, 0.0, true, 'u'},
      {"orthogonal motions", {1, 0, 0}, {0, 1, 0}, 0.0, true, 'u'},
      {"content above 1e-4", {0, 0, 1}, {0, 0, -1}, 1.5e-4, true, '0'},
      {"no inversion symmetry", {0, 0, 1}, {0, 0, -1}, 0.0, false, '0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = make_input({{3.0, {0, 0, -1}}, {3.0, {0, 0, 1}}});
    v->inversion = c.inversion;
    v->ioppo(1) = 2;
    v->ioppo(2) = 1;
    auto m = std::make_unique<ModeAnalysis>();
    for (int c3 = 1; c3 <= 3; ++c3) {
      m->evc(c3, 1) = c.a1[c3 - 1];
      m->evc(3 + c3, 1) = c.a2[c3 - 1];
    }
    m->chtrans(1) = c.content / 2;
    m->chrot(1) = c.content / 2;
    parity_labels(*v, *m);
    EXPECT_EQ(strsym[m->msym(1) - 1], c.label);
  }
}

}  // namespace

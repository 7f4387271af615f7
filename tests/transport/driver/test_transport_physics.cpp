// Physics of the transport driver on one-orbital chains: the conductance
// quantum of a perfect chain, a resonant level against an independent
// Landauer integral, and the emission threshold of a vibrational mode.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>

#include "support/test_support.h"
#include "transport/driver/population_loop.h"
#include "transport/junction.h"
#include "transport/negf/distribution.h"

using namespace cmn;

namespace {

using testing_support::TempWorkingDir;
using testing_support::write_file;
using transport_testing::Junction;
using transport_testing::numbers_of;

constexpr double volt = 1.0 / 27.2114;  // a bias of 1 V as an energy in Hartree

// A perfect chain carries one conductance quantum 2e^2/h per unit of bias
// inside its band: I = 2e/h x bias, which in atomic units is curfac x bias.
// (The grid ends two thermal energies beyond the chemical potentials, so
// the temperature is kept low.)
TEST(TransportPhysics, PerfectChainCarriesTheConductanceQuantum) {
  for (double bias : {0.1 * volt, 0.3 * volt}) {
    TempWorkingDir dir;
    write_file("Jq.dat", "");
    Junction j;
    j.run(j.layer(bias), 5.0, 5.0);
    const std::vector<double> cur = numbers_of("current/current.dat");
    ASSERT_EQ(cur.size(), 2u);
    EXPECT_NEAR(cur[0], bias * 27.2114, 1e-12);
    const double quantum = 7.748091729e-5;  // 2e^2/h in siemens
    EXPECT_NEAR(cur[1], quantum * bias * 27.2114, 2e-3 * std::fabs(quantum * bias * 27.2114)) << bias;
    EXPECT_NEAR(cur[1], transport::curfac * bias, 2e-3 * std::fabs(transport::curfac * bias));
  }
}

// Surface Green's function of a semi-infinite chain (on-site 0, hopping t)
// at energy e inside the band: the root of t^2 g^2 - e g + 1 = 0 with
// Im g < 0.
std::complex<double> chain_surface(double e, double t) {
  const std::complex<double> root = std::sqrt(std::complex<double>(e * e - 4.0 * t * t, 0.0));
  std::complex<double> g = (e - root) / (2.0 * t * t);
  if (g.imag() > 0.0) g = (e + root) / (2.0 * t * t);
  return g;
}

// Landauer current (A) of a level eps0 coupled by tc to two chains:
// 2e/h x integral of T(E) (f1 - f2) dE, T = Gamma^2 |G|^2, by a fine
// trapezoid rule independent of the driver's grid, over the driver's energy
// window, which ends two thermal energies beyond the chemical potentials.
double landauer_level(double eps0, double tc, double t, double mu1, double mu2, double telec) {
  const double kt = 3.16683e-06 * telec;
  const double lo = mu2 - 2.0 * kt, hi = mu1 + 2.0 * kt;
  const int steps = 200000;
  const double h = (hi - lo) / steps;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double e = lo + i * h;
    const std::complex<double> sigma = tc * tc * chain_surface(e, t);
    const double gamma = -2.0 * sigma.imag();
    const double tr = gamma * gamma * std::norm(1.0 / (e - eps0 - 2.0 * sigma));
    const double w = (i == 0 || i == steps) ? 0.5 : 1.0;
    sum += w * tr * (transport::fermi_f(e, mu1, kt) - transport::fermi_f(e, mu2, kt));
  }
  return transport::curfac * sum * h;
}

TEST(TransportPhysics, ResonantLevelFollowsLandauer) {
  struct Case {
    double eps0, tc, bias;
  };
  // A level in the window, one beside it, and one whose width exceeds the window.
  for (const Case c : {Case{-0.05 * volt, -0.01, 0.1 * volt}, Case{0.08 * volt, -0.008, 0.1 * volt},
                       Case{-0.02 * volt, -0.03, 0.06 * volt}}) {
    TempWorkingDir dir;
    write_file("Jq.dat", "");
    Junction j;
    j.nd = 1;
    j.onsite = c.eps0;
    j.tc = c.tc;
    j.run(j.layer(c.bias), 5.0, 5.0);
    const double expected = landauer_level(c.eps0, c.tc, j.t, 0.0, -c.bias, 5.0);
    const double got = numbers_of("current/current.dat").at(1);
    // The driver sums whole steps up to both ends of its window: a difference
    // of half a step times the end values, about 1e-4 here.
    EXPECT_NEAR(got, expected, 3e-4 * std::fabs(expected)) << c.eps0 << " " << c.tc;
  }
}

// A level with one weakly coupled mode: at low temperature no phonon is
// emitted while the bias is below the mode energy; above it the mode takes
// up energy from the current and hands it to the bath (positive power).
TEST(TransportPhysics, ModeEmitsOnlyAboveTheBiasThreshold) {
  const double w = 0.05 * volt;
  auto power_at = [&](double bias) {
    TempWorkingDir dir;
    write_file("Jq.dat", "1e11\n");
    Junction j;
    j.nd = 1;
    j.onsite = -0.5 * bias;
    j.tc = -0.01;
    j.freq = {w};
    j.coupling = {0.002};
    j.modes = {ModeLine{1, 1, 0}};
    j.run(j.layer(bias), 10.0, 1.0);
    const std::vector<double> row = numbers_of("POWER/power.dat");  // q, w, Eq, Aq, power (nW), Nq
    EXPECT_EQ(row.size(), 6u);
    EXPECT_GE(row.at(2), 0.0);  // emission rate
    return row;
  };
  const std::vector<double> below = power_at(0.03 * volt), above = power_at(0.08 * volt);
  EXPECT_GT(above.at(4), 0.0);
  EXPECT_GT(above.at(5), 0.0);  // the mode is heated above its bath population 0
  EXPECT_LE(std::fabs(below.at(4)), 1e-9 * above.at(4));
  EXPECT_LE(below.at(5), 1e-9 * above.at(5));
}

}  // namespace

/*
 * Checks the Fermi and Bose occupation functions, their complex variants and the Hartree thermal
 * energy by exact equality, so that each cut-off and singular case gives one fixed value. Every
 * case is a row of a table with a name that failing checks print.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "transport/negf/distribution.h"

using namespace transport;

namespace {

using namespace transport;

struct FermiCase {
  const char* what;
  double e, mu, kt, expected;
};

// The cut-offs decide exactly: ten thermal energies still use the formula,
// anything beyond is the step; kT = 0 is the step with f(mu) = 1.
TEST(FermiF, CutOffsAndSteps) {
  // With kT = 0.001, ten thermal energies are 0.01, so e = ±0.01 still uses the formula.
  const double kt = 0.001;
  const FermiCase cases[] = {
      {"kT 0 below", -1.0, 0.0, 0.0, 1.0},
      {"kT 0 at mu", 0.5, 0.5, 0.0, 1.0},
      {"kT 0 above", 0.5 + 1e-15, 0.5, 0.0, 0.0},
      {"at mu", 0.2, 0.2, kt, 0.5},
      {"ten kT above", 10 * kt, 0.0, kt, 1.0 / (std::exp(10.0) + 1.0)},
      {"ten kT below", -10 * kt, 0.0, kt, 1.0 / (std::exp(-10.0) + 1.0)},
      {"just past ten kT above", 10.000001 * kt, 0.0, kt, 0.0},
      {"just past ten kT below", -10.000001 * kt, 0.0, kt, 1.0},
      {"far above, huge ratio", 1.0, 0.0, 1e-300, 0.0},
      {"negative kT far below", -1.0, 0.0, -kt, 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(fermi_f(c.e, c.mu, c.kt), c.expected) << c.what;
  // Exact equality holds only if fermi_f evaluates (e - mu)/kT the same way; here that is
  // 0.01/0.001 = 10.
  EXPECT_EQ(fermi_f(10 * kt, 0.0, kt), 1.0 / (std::exp((10 * kt) / kt) + 1.0));
  // 1/(e^10 + 1) is about 4.54e-5, the smallest value the formula gives before the step.
  EXPECT_NEAR(fermi_f(10 * kt, 0.0, kt), 4.5397868702434395e-05, 1e-18);
}

struct BoseCase {
  const char* what;
  double w, kt, expected;
};

TEST(BoseF, CutOffsAndSingularity) {
  const double kt = 0.002;
  // A frequency at or below zero, or one so small that the formula would blow up, gives the value
  // 1e10.
  const BoseCase cases[] = {
      {"kT 0", 0.01, 0.0, 0.0},
      {"kT 0 and w 0", 0.0, 0.0, 0.0},
      {"fifty kT", 50 * kt, kt, 1.0 / (std::exp((50 * kt) / kt) - 1.0)},
      {"just past fifty kT", 50.000001 * kt, kt, 0.0},
      {"w 0", 0.0, kt, 1e10},
      {"w negative", -0.01, kt, 1e10},
      {"w tiny", 1e-104 * kt, kt, 1e10},
      {"one kT", kt, kt, 1.0 / (std::exp(1.0) - 1.0)},
  };
  for (const auto& c : cases) EXPECT_EQ(bose_f(c.w, c.kt), c.expected) << c.what;
  // At exactly fifty kT the formula still gives a positive number rather than the cut-off 0.
  EXPECT_GT(bose_f(50 * kt, kt), 0.0);
}

TEST(ComplexVariants, FermiIsRealAndBoseUsesItsOwnCutOffs) {
  EXPECT_EQ(fermi_fc(0.3, 0.3, 0.01), std::complex<double>(0.5, 0.0));
  EXPECT_EQ(fermi_fc(1.0, 0.0, 0.01), std::complex<double>(0.0, 0.0));
  EXPECT_EQ(bose_fc({0.01, 5.0}, 0.0), std::complex<float>(0.0f, 0.0f));
  // The complex Bose variant cuts off at ten kT: 10.000001/1 is just past ten.
  EXPECT_EQ(bose_fc({10.000001, 0.0}, 1.0), std::complex<float>(0.0f, 0.0f));  // 10, not 50
  EXPECT_EQ(bose_fc({1e-11, 3.0}, 1.0), std::complex<float>(1e10f, 0.0f));
  const std::complex<double> w(1.0, 0.5);
  const std::complex<double> exact = 1.0 / (std::exp(w / 2.0) - 1.0);
  // The complex Bose result equals the double-precision formula rounded to single-precision
  // floats.
  EXPECT_EQ(bose_fc(w, 2.0), std::complex<float>(exact));
  EXPECT_NE(std::complex<double>(bose_fc(w, 2.0)), exact);  // single precision
}

TEST(ThermalEnergy, HartreePerKelvin) { EXPECT_EQ(thermal_energy(300.0), 3.16683e-06 * 300.0); }

}  // namespace

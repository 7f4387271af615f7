// The gamma pair function: worked values, its limits, its derivative and
// the radius beyond which only its Coulomb part remains.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "engine/electrostatics/gamma_function.h"

using namespace engine;

namespace {

TEST(GammaPair, WorkedValues) {
  struct Case {
    double r, ua, ub, gamma, g1;
  };
  const Case cases[] = {
      {2.0, 0.4, 0.4, 0.3323134498, -0.02664651217},  // equal Hubbard values
      {2.0, 0.4, 0.3, 0.2963906050, -0.01868181079},  // unequal: exponential terms
      {0.0, 0.4, 0.4, 0.4000000119, 0.0},             // on-site limits
      {0.0, 0.4, 0.3, 0.3414577361, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gam12(c.r, c.ua, c.ub), c.gamma, 1e-9 * std::fabs(c.gamma)) << c.r << " " << c.ua << " " << c.ub;
    EXPECT_NEAR(gam121(c.r, c.ua, c.ub), c.g1, 1e-9 * std::fabs(c.g1)) << c.r << " " << c.ua << " " << c.ub;
  }
}

TEST(GammaPair, LimitsAtShortAndLongDistance) {
  for (auto [ua, ub] : {std::pair{0.4, 0.4}, std::pair{0.4, 0.3}, std::pair{0.25, 0.55}}) {
    // The distance formula joins the on-site value at the 1e-4 Bohr switch.
    EXPECT_NEAR(gam12(1.0001e-4, ua, ub), gam12(0.9999e-4, ua, ub), 1e-7) << ua << " " << ub;
    // Far apart the charges see each other as points: 1/r and -1/r^3.
    const double r = 50.0;
    EXPECT_NEAR(gam12(r, ua, ub) * r, 1.0, 1e-10) << ua << " " << ub;
    EXPECT_NEAR(gam121(r, ua, ub) * r * r * r, -1.0, 1e-9) << ua << " " << ub;
    // The pair function does not depend on the order of the atoms.
    EXPECT_NEAR(gam12(1.7, ua, ub), gam12(1.7, ub, ua), 1e-14);
  }
  // Equal types: the on-site value is the Hubbard value, up to the
  // rounding of the single-precision constants.
  for (double u : {0.2, 0.4, 0.7}) EXPECT_NEAR(gam12(0.0, u, u), u, 3e-8 * u);
  EXPECT_EQ(gam121(5e-5, 0.4, 0.3), 0.0);
}

TEST(GammaPair, NegligibleHubbardValuesDoNotInteract) {
  // 3.2 (Ua + Ub) below 1e-4.
  for (double r : {0.0, 0.5, 3.0}) {
    EXPECT_EQ(gam12(r, 1e-5, 2e-5), 0.0);
    EXPECT_EQ(gam121(r, 1e-5, 2e-5), 0.0);
  }
}

TEST(GammaPair, DerivativeMatchesCentralDifferences) {
  for (auto [ua, ub] : {std::pair{0.4, 0.4}, std::pair{0.4, 0.3}, std::pair{0.15, 0.6}})
    for (double r : {0.3, 0.9, 2.0, 4.5, 9.0}) {
      const double h = 1e-5;
      const double numeric = (gam12(r + h, ua, ub) - gam12(r - h, ua, ub)) / (2 * h);
      EXPECT_NEAR(gam121(r, ua, ub) * r, numeric, 1e-9) << ua << " " << ub << " r " << r;
    }
}

TEST(GammaPair, BeyondTheCoulombRadiusOnlyTheCoulombPartRemains) {
  // The lattice sums leave out terms beyond these radii; that is exact only
  // if the pair function there gives 1/r and -1/r^3 to the last bit.
  const std::pair<double, double> pairs[] = {
      {0.4, 0.4},        {0.4, 0.3}, {0.2, 0.6}, {0.45, 0.45 + 2e-6},  // last: equal-value branch
      {0.4, 0.4 + 4e-6},                                               // nearly equal, exponential branch
  };
  for (auto [ua, ub] : pairs) {
    const CoulombTail tail = coulomb_tail(ua, ub);
    EXPECT_LT(tail.value_radius, 80.0) << ua << " " << ub;
    EXPECT_LT(tail.derivative_radius, 80.0) << ua << " " << ub;
    for (double f : {1.0, 1.0 + 1e-9, 1.001, 1.3, 2.0, 5.0}) {
      const double r = tail.value_radius * f, r1 = tail.derivative_radius * f;
      EXPECT_EQ(gam12(r, ua, ub), 1.0 / r) << ua << " " << ub << " r " << r;
      EXPECT_EQ(gam121(r1, ua, ub), -(1.0 / (r1 * r1 * r1))) << ua << " " << ub << " r " << r1;
    }
  }
  EXPECT_TRUE(std::isinf(coulomb_tail(1e-5, 1e-5).value_radius));
}

}  // namespace

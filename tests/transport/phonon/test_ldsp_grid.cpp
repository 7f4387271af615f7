#include <gtest/gtest.h>

#include <cmath>

#include "transport/phonon/phonon_dos.h"

using namespace cmn;
using namespace transport;

namespace {

using transport::ldsp_grid;

TEST(LdspGrid, SpansTheModesInStepsOfAboutAFiftiethMeV) {
  const transport::LdspGrid g = ldsp_grid(0.001, 0.01);
  EXPECT_EQ(g.e0, 1e-05);
  EXPECT_EQ(g.nlds, 5491);
  EXPECT_EQ(g.h, 1.8375523584046621e-06);
  EXPECT_EQ(g.energy(1), 1.1837552358404663e-05);  // one step above e0
  EXPECT_EQ(g.energy(g.nlds), 0.0101);             // 1.01 times the last mode
}

TEST(LdspGrid, SingleModeRunsFromJustAboveAHundredthToOnePointZeroOneTimesIt) {
  const double f = 0.002;
  const transport::LdspGrid g = ldsp_grid(f, f);
  EXPECT_EQ(g.nlds, int(std::lround(1.0 * f / 1.8374651800348383e-06)));
  EXPECT_GT(g.energy(1), 0.01 * f);
  EXPECT_NEAR(g.energy(g.nlds), 1.01 * f, 1e-18);
}

TEST(LdspGrid, WidthBelowHalfAStepHasNoPoint) {
  // 1.01 f - 0.01 f0 < h0 / 2: the grid is empty and the step stays h0.
  const transport::LdspGrid g = ldsp_grid(1e-4, 9e-7);
  EXPECT_EQ(g.nlds, 0);
  EXPECT_EQ(g.h, 1.8374651800348383e-06);
}

TEST(ModeDensity, PeakOfADampedModeAndItsWidth) {
  transport::ModeDamping d;
  d.enenew = {0.004, 0.009};
  d.ipiq = {-1e-6, 0.0};
  const double w = d.enenew[0];
  // At its own energy the first mode gives (2 w / pi) / (1e-6 + 1e-11); the
  // undamped mode far away adds almost nothing.
  const double peak = (2 * w / 3.141592653589793) / (1e-6 + 1e-11);
  EXPECT_NEAR(transport::mode_density(w, d), peak, 1e-6 * peak);
  // Half height where |E^2 - w^2| equals the width in squared energy.
  const double e_half = std::sqrt(w * w + 1e-6 + 1e-11);
  EXPECT_NEAR(transport::mode_density(e_half, d), peak / 2, 1e-3 * peak);
}

}  // namespace

// The finite check of a result reports and never stops: the stage that
// meets a value that is not finite decides.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "transport/negf/finite_results.h"

namespace {

using namespace transport;

// Finite values, the extremes of a double included, pass without their
// description being formed; infinities and NaN give the message with the
// stage, the description and the value as messages show numbers.
TEST(FiniteResults, ReportsOnlyValuesThatAreNotFinite) {
  constexpr double big = std::numeric_limits<double>::max();
  for (const double v : {0.0, -0.0, 1.5, -big, big, std::numeric_limits<double>::denorm_min()}) {
    int described = 0;
    EXPECT_FALSE(not_finite(v, "transport", [&] {
      ++described;
      return std::string("x");
    })) << v;
    EXPECT_EQ(described, 0) << v;
  }
  const struct {
    double v;
    const char* shown;
  } cases[] = {{std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"},
               {std::nan(""), "nan"}};
  for (const auto& c : cases) {
    const auto message = not_finite(c.v, "phonon stage", [] { return std::string("the power of mode 2"); });
    ASSERT_TRUE(message) << c.shown;
    EXPECT_EQ(*message, std::string("ERROR phonon stage: the power of mode 2 is not finite (") + c.shown + ")");
  }
}

TEST(FiniteResults, GridPointNamesIndexAndEnergyInEv) {
  EXPECT_EQ(grid_point_text(17, 0.0), "grid point 17 (E = 0 eV)");
  EXPECT_EQ(grid_point_text(0, -1.0), "grid point 0 (E = -27.2114 eV)");
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/text/text_error.h"
#include "support/test_support.h"
#include "transport/negf/born_convergence.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

TEST(BornConvergence, LargestImaginaryChangeOfEitherFunction) {
  Matrix less = random_matrix(4, 4, 1), great = random_matrix(4, 4, 2);
  EXPECT_EQ(checkconvscb(less, great, less, great), 0.0);
  Matrix l = less, g = great;
  for (int j = 1; j <= 4; ++j) l(2, j) += complex(5.0, 0.0);  // real parts take no part
  EXPECT_EQ(checkconvscb(l, g, less, great), 0.0);
  l(1, 1) += complex(0.0, 0.1);
  l(4, 2) -= complex(0.0, 0.2);
  g(3, 4) += complex(0.0, 0.3);
  g(1, 2) += complex(0.0, -0.05);
  EXPECT_NEAR(checkconvscb(l, g, less, great), 0.3, 1e-15);
  g(3, 4) = great(3, 4);
  EXPECT_NEAR(checkconvscb(l, g, less, great), 0.2, 1e-15);
  EXPECT_NEAR(checkconvscb(less, great, l, g), 0.2, 1e-15);  // either way round
}

TEST(BornConvergence, NotANumberIsNeverConverged) {
  Matrix less = random_matrix(4, 4, 1), great = random_matrix(4, 4, 2);
  Matrix g = great;
  g(2, 2) = complex(0.0, std::nan(""));
  EXPECT_TRUE(std::isnan(checkconvscb(less, g, less, great)));
  EXPECT_TRUE(std::isnan(checkconvscb(less, great, less, g)));  // in the stored function
  Matrix l = less;
  l(1, 1) = complex(0.0, std::nan(""));
  EXPECT_TRUE(std::isnan(checkconvscb(l, great, less, great)));
}

// The largest change over the grid points of a pass: a change that is not a
// number, met at any point, stays, so the pass cannot read as converged.
TEST(BornConvergenceMaximum, NotANumberStays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double lowest = -std::numeric_limits<double>::max();  // an empty device
  struct Case {
    const char* what;
    std::vector<double> changes;
    double expected;  // NaN: not a number
  };
  const Case cases[] = {
      {"largest of numbers", {0.1, 0.3, 0.2}, 0.3}, {"empty device's change leaves 0", {lowest}, 0.0},
      {"not a number first", {nan, 0.5, 0.1}, nan}, {"not a number in the middle", {0.2, nan, 0.7}, nan},
      {"not a number last", {0.2, 0.7, nan}, nan},
  };
  for (const Case& c : cases) {
    double conv = 0.0;
    for (double change : c.changes) conv = largest_change(conv, change);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(conv)) << c.what;
    else
      EXPECT_EQ(conv, c.expected) << c.what;
  }
}

TEST(BornConvergence, EmptyDeviceGivesMostNegativeDouble) {
  Matrix empty(0, 0);
  EXPECT_EQ(checkconvscb(empty, empty, empty, empty), -1.7976931348623157e+308);
}

}  // namespace

// The universal random number generator (Marsaglia, Zaman and Tsang).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "tesk/random.h"

using namespace cmn;
using namespace tesk;

namespace {

std::vector<double> draws(int n) {
  std::vector<double> v(n);
  for (double& u : v) u = ranmar();
  return v;
}

// The check published with the generator (Marsaglia and Zaman 1987, and
// F. James, Comput. Phys. Commun. 60 (1990) 329): after seeding with 1802
// and 9373 and drawing 20000 numbers, the next six numbers times 4096^2
// are these integers.
TEST(Random, PublishedCheckValues) {
  rmarin(1802, 9373);
  for (int i = 0; i < 20000; ++i) ranmar();
  const double expected[] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
  for (double e : expected) EXPECT_EQ(ranmar() * 4096.0 * 4096.0, e);
}

TEST(Random, SameSeedsRepeatTheSequence) {
  rmarin(1802, 9373);
  const auto first = draws(1000);
  rmarin(1802, 9373);
  const auto second = draws(1000);
  EXPECT_EQ(first, second);
  rmarin(1802, 9374);
  EXPECT_NE(draws(1000), first);
}

// Every number is a multiple of 2^-24 in [0, 1).
TEST(Random, NumbersAre24BitFractionsInUnitInterval) {
  rmarin(0, 0);
  for (int i = 0; i < 100000; ++i) {
    const double scaled = ranmar() * 16777216.0;
    ASSERT_GE(scaled, 0.0);
    ASSERT_LT(scaled, 16777216.0);
    ASSERT_EQ(scaled, std::floor(scaled));
  }
}

TEST(Random, SeedRange) {
  struct Case {
    int ij, kl;
    bool accepted;
  };
  const Case cases[] = {
      {0, 0, true}, {31328, 30081, true}, {-1, 0, false}, {31329, 0, false}, {0, -1, false}, {0, 30082, false},
  };
  for (const Case& c : cases) {
    raset4.raninit = false;
    StringSink out;
    if (c.accepted) {
      rmarin(c.ij, c.kl, out);
      EXPECT_TRUE(raset4.raninit) << c.ij << " " << c.kl;
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_THROW(rmarin(c.ij, c.kl, out), ProgramStop) << c.ij << " " << c.kl;
      EXPECT_FALSE(raset4.raninit);
      EXPECT_EQ(out.str(), " First seed must be in (0,31328)\n Second seed must be in (0,30081)\n");
    }
  }
}

TEST(Random, DrawBeforeSeedingStops) {
  raset4.raninit = false;
  StringSink out;
  EXPECT_THROW(ranmar(out), ProgramStop);
  EXPECT_EQ(out.str(), " Call the init routine RMARIN before calling RANMAR\n");
}

}  // namespace

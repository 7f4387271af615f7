// Work arrays too large for the machine stop the program with their own
// message before anything is filled.
#include "engine/allocation.h"

#include <gtest/gtest.h>

#include "support/stop_message.h"

TEST(Allocation, MoreThanThePhysicalMemoryStopsWithTheMessage) {
  EXPECT_EQ(testing_support::stop_message([] { require_memory("no space for allocation (coupling1)", 1e30); }),
            "no space for allocation (coupling1)\n");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(require_memory("no space for allocation (coupling1)", 8.0 * 1000 * 1000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

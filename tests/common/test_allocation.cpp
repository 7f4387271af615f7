// Work arrays too large for the machine stop the program with their own
// message before anything is filled.
#include <gtest/gtest.h>

#include <vector>

#include "common/allocation.h"
#include "support/stop_message.h"

using namespace cmn;

TEST(Allocation, MoreThanThePhysicalMemoryStopsWithTheMessage) {
  EXPECT_EQ(testing_support::stop_message([] { require_memory("no space for allocation (coupling1)", 1e30); }),
            "no space for allocation (coupling1)\n");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(require_memory("no space for allocation (coupling1)", 8.0 * 1000 * 1000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The arrays of the energy evaluation are bounded by the capacities (at
// most 600 atoms of 9 orbitals), so no input makes their allocation fail:
// the stop is shown on allocations that fail and one that succeeds.
TEST(Allocation, FailedAllocationStopsWithItsMessage) {
  struct Case {
    const char* message;
    bool fails;
  };
  const Case cases[] = {
      {"no space for allocation (freq)", true},
      {"no space for allocation", true},
      {"no space for allocation (dz)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<double> work;
    const auto allocate = [&] {
      if (c.fails) throw std::bad_alloc();
      work.assign(1000, 1.0);
    };
    if (c.fails) {
      EXPECT_EQ(testing_support::stop_message([&] { allocate_or_stop(c.message, allocate); }),
                std::string(c.message) + "\n");
      EXPECT_TRUE(work.empty());
    } else {
      testing::internal::CaptureStderr();
      allocate_or_stop(c.message, allocate);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(work.size(), 1000u);
    }
  }
}

// Code that leaves the stop to its caller reports what it cannot have, the
// physical memory exceeded or the allocation failed, with the message the
// caller then stops with.
TEST(Allocation, ReportedFailureStopsTheCallerWithItsMessage) {
  struct Case {
    const char* what;
    double bytes;
    bool throws;
    bool reported;
  };
  const Case cases[] = {
      {"beyond the physical memory", 1e30, false, true},
      {"allocation failed", 8.0, true, true},
      {"allocated", 8.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool allocated = false;
    const auto work = [&] {
      allocate_or_report("no space for allocation (TG)", c.bytes, [&] {
        if (c.throws) throw std::bad_alloc();
        allocated = true;
      });
    };
    if (c.reported) {
      EXPECT_THROW(work(), AllocationFailure);
      EXPECT_EQ(testing_support::stop_message([&] { stop_on_allocation_failure(work); }),
                "no space for allocation (TG)\n");
      EXPECT_FALSE(allocated);
    } else {
      testing::internal::CaptureStderr();
      stop_on_allocation_failure(work);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_TRUE(allocated);
    }
  }
}

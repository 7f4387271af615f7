// The memory of a transport call: how many workers run, what their
// workspaces hold and what the stores are left with.
#include <gtest/gtest.h>

#include <type_traits>

#include "common/allocation.h"
#include "support/stop_message.h"
#include "transport/driver/point_workspace.h"
#include "transport/store/memory_budget.h"

using namespace transport;

namespace {

// Workers for (threads, items) with a budget of `budget` workspaces of
// 1000 bytes (fractions allowed), and the bytes left for the stores.
TEST(Workers, AsManyAsThreadsItemsAndTheBudgetAllow) {
  struct Case {
    const char* what;
    int threads, items;
    double budget;  // in workspaces
    int workers;
    double left;  // in workspaces
  };
  const Case cases[] = {
      {"budget for all threads", 8, 100, 10.0, 8, 2.0},
      {"budget for exactly three", 8, 100, 3.0, 3, 0.0},
      {"a byte short of three", 8, 100, 2.999, 2, 0.999},
      {"fewer items than threads", 8, 2, 10.0, 2, 8.0},
      {"fewer items than the budget allows, more than it", 8, 5, 3.0, 3, 0.0},
      {"one thread", 1, 100, 10.0, 1, 9.0},
      {"not one fits the budget: one runs and takes it all", 8, 100, 0.999, 1, 0.0},
      {"no budget at all", 8, 100, 0.0, 1, 0.0},
      {"no items: one worker all the same", 8, 0, 10.0, 1, 9.0},
  };
  const double workspace = 1000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBudget budget(std::size_t(c.budget * workspace));
    EXPECT_EQ(take_workers(c.threads, c.items, workspace, budget, "no space for allocation (point workspace)"),
              c.workers);
    // The stores get exactly what is left.
    EXPECT_TRUE(budget.take(c.left * workspace));
    EXPECT_FALSE(budget.take(1.0));
  }
}

// A workspace that does not fit the physical memory cannot run even alone:
// the run stops with the allocation message naming it, as an error, before
// anything is allocated.
TEST(Workers, NotEvenOneWorkspaceInThePhysicalMemoryStops) {
  const double beyond = 2.0 * cmn::physical_memory();
  MemoryBudget budget(std::size_t(1) << 30);
  EXPECT_EQ(testing_support::stop_message([&] { take_workers(1, 1, beyond, budget, "no space for allocation (X)"); }),
            "no space for allocation (X)\n");
  // A device of 10^6 orbitals: 16 TB per matrix.
  EXPECT_EQ(testing_support::stop_message([&] {
              make_workspaces({1000000, 2, 10, false}, 5, 4, budget);
            }),
            "no space for allocation (point workspace)\n");
}

// What a workspace holds is what the budget counts for it, with and
// without the phonon self-energies of modes; each one is allocated by
// itself (a copy would bypass the allocation check and the count).
TEST(PointWorkspaces, HoldWhatTheBudgetCounts) {
  static_assert(!std::is_copy_constructible_v<PointWorkspace>);
  for (const WorkspaceShape shape : {WorkspaceShape{3, 2, 4, false}, WorkspaceShape{3, 2, 4, true},
                                     WorkspaceShape{7, 3, 2, true}, WorkspaceShape{1, 2, 1, false}}) {
    SCOPED_TRACE(testing::Message() << shape.n << " orbitals, " << shape.ncont << " contacts of " << shape.ncdimmax
                                    << ", modes " << shape.modes);
    EXPECT_EQ(PointWorkspace(shape).held_bytes(), PointWorkspace::bytes(shape));
  }
  const WorkspaceShape shape{5, 2, 3, true};
  MemoryBudget budget(std::size_t(2.5 * PointWorkspace::bytes(shape)));
  const std::vector<PointWorkspace> work = make_workspaces(shape, 10, 4, budget);
  EXPECT_EQ(work.size(), 2u);
  EXPECT_TRUE(budget.take(0.5 * PointWorkspace::bytes(shape)));
  EXPECT_FALSE(budget.take(1.0));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel_loop.h"
#include "common/text/program_stop.h"

using namespace cmn;

namespace {

// Items finish out of order (their durations vary), yet are taken up in
// order, each after its own work, for any thread count.
TEST(OrderedParallel, ConsumesEveryItemInOrderAfterItsWork) {
  for (int threads : {1, 2, 5, 64}) {
    const int n = 200;
    std::vector<double> result(n + 1, 0.0);
    std::vector<int> consumed;
    ordered_parallel_for(
        n, threads,
        [&](int i, int worker) {
          EXPECT_GE(worker, 0);
          EXPECT_LT(worker, threads);
          std::this_thread::sleep_for(std::chrono::microseconds(20 * ((n - i) % 7)));
          result[std::size_t(i)] = i;
        },
        [&](int i) {
          EXPECT_EQ(result[std::size_t(i)], double(i));
          consumed.push_back(i);
        });
    ASSERT_EQ(int(consumed.size()), n) << threads << " threads";
    for (int i = 1; i <= n; ++i) EXPECT_EQ(consumed[std::size_t(i) - 1], i);
  }
}

// A failing item stops the run where a serial run would stop: the items
// before it are all taken up, none after it.
TEST(OrderedParallel, FailureSurfacesAtItsPlaceInOrder) {
  for (int threads : {1, 4}) {
    std::vector<int> consumed;
    try {
      ordered_parallel_for(
          50, threads,
          [](int i, int) {
            if (i == 17) throw std::runtime_error("item 17");
          },
          [&](int i) { consumed.push_back(i); });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item 17");
    }
    EXPECT_EQ(consumed.size(), 16u) << threads << " threads";
  }
}

// Items whose work stops the program: the output is that of a serial run,
// the lines of the items taken up before the first failing one, then that
// item's message, once, although later items fail as well.
TEST(OrderedParallel, StopMessageComesOnceInTurn) {
  std::string serial;
  for (int threads : {1, 4, 16}) {
    StringSink out;
    int status = -1;
    try {
      ordered_parallel_for(
          40, threads,
          [&](int i, int) {
            if (i >= 17 && i % 2 == 1) stop_program(StopKind::error, to_output(out), "ERROR in INVERSION part 1", i);
          },
          [&](int i) { list_write(out, i, "/", 40); });
    } catch (const ProgramStop& stop) {
      status = stop.status;
    }
    EXPECT_EQ(status, 1) << "the stop of a worker keeps its exit status";
    if (threads == 1) {
      serial = out.str();
      const std::string message = " ERROR in INVERSION part 1          17\n";
      ASSERT_GT(serial.size(), message.size());
      EXPECT_EQ(serial.substr(serial.size() - message.size()), message);
      EXPECT_EQ(std::count(serial.begin(), serial.end(), '\n'), 17);  // items 1 to 16, then the message
    }
    EXPECT_EQ(out.str(), serial) << threads << " threads";
  }
}

TEST(OrderedParallel, NoItemsNoCalls) {
  int calls = 0;
  ordered_parallel_for(
      0, 4, [&](int, int) { ++calls; }, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// The points of a grid that does not start at 1 are taken up in their
// order, each after its own work; an empty range runs nothing.
TEST(OrderedParallel, GridPointsKeepTheirNumbers) {
  std::vector<int> worked(7, 0), consumed;
  for_grid_points(
      -2, 3, 4, [&](int point, int) { ++worked[std::size_t(point + 2)]; },
      [&](int point) {
        EXPECT_EQ(worked[std::size_t(point + 2)], 1);
        consumed.push_back(point);
      });
  EXPECT_EQ(consumed, (std::vector<int>{-2, -1, 0, 1, 2, 3}));
  EXPECT_EQ(worked[6], 0);
  for_grid_points(
      5, 4, 4, [&](int, int) { FAIL(); }, [&](int) { FAIL(); });
}

// Every item runs once, with the scratch of the worker that runs it: one
// scratch per worker, no more, kept (and grown) from one loop to the next.
TEST(ParallelFor, EachItemOnceWithItsWorkersScratch) {
  for (int threads : {1, 3, 64}) {
    const int n = 40;
    std::vector<std::vector<int>> scratch;  // the items each worker ran
    for (int loop = 1; loop <= 2; ++loop)
      parallel_for(n, threads, scratch, [&](int i, std::vector<int>& mine) {
        std::this_thread::sleep_for(std::chrono::microseconds(10 * (i % 5)));
        mine.push_back(i);
      });
    ASSERT_EQ(int(scratch.size()), std::min(threads, n)) << threads << " threads";
    std::vector<int> runs(n + 1, 0);
    for (const std::vector<int>& mine : scratch)
      for (int i : mine) ++runs[std::size_t(i)];
    for (int i = 1; i <= n; ++i) EXPECT_EQ(runs[std::size_t(i)], 2) << "item " << i << ", " << threads << " threads";
  }
}

// Of several failing items the first in item order is reported, as in a
// serial run, even when a later one fails first; every item before it has
// run. A stop writes its message once, that of the first failing item.
TEST(ParallelFor, FirstFailureInItemOrder) {
  for (int threads : {1, 4, 16}) {
    std::vector<char> ran(51, 0);
    StringSink out;
    try {
      parallel_for(50, threads, [&](int i, int) {
        ran[std::size_t(i)] = 1;
        if (i == 17) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          throw std::runtime_error("item 17");
        }
        if (i > 17 && i % 3 == 0) stop_program(StopKind::error, to_output(out), "ERROR in item", i);
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item 17");
    }
    for (int i = 1; i < 17; ++i) EXPECT_TRUE(ran[std::size_t(i)]) << "item " << i << ", " << threads << " threads";
    EXPECT_EQ(out.str(), "") << threads << " threads";
    try {
      parallel_for(50, threads, [&](int i, int) {
        if (i >= 17 && i % 2 == 1) stop_program(StopKind::error, to_output(out), "ERROR in item", i);
      });
      FAIL() << "no stop";
    } catch (const ProgramStop& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(out.str(), " ERROR in item          17\n") << threads << " threads";
  }
}

}  // namespace

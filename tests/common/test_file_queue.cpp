// The queue of files written in the background: every file whole and in
// order, from several threads at once; the files in flight bounded; a
// failed write reported to the threads that queue after it and at finish.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_queue.h"
#include "common/text/text_error.h"
#include "support/test_support.h"

using namespace cmn;

namespace {

using testing_support::read_file;
using testing_support::TempDir;

TEST(FileQueue, WritesEveryFileWholeFromManyThreads) {
  TempDir dir;
  const auto name = [&](int t, int k) {
    std::string leaf = std::to_string(t);
    leaf += '_';
    leaf += std::to_string(k);
    return (dir / leaf).string();
  };
  const auto text = [](int t, int k) { return std::string(std::size_t(100 + 37 * k), char('a' + t)); };
  {
    FileQueue queue(2000, 3, 2);  // a few files at most in flight, two writers
    std::vector<std::jthread> producers;
    for (int t = 0; t < 8; ++t)
      producers.emplace_back([&, t] {
        for (int k = 0; k < 40; ++k) queue.write(name(t, k), {text(t, k).substr(0, 50), text(t, k).substr(50)});
      });
    producers.clear();
    queue.finish();
  }
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 40; ++k) ASSERT_EQ(read_file(name(t, k)), text(t, k)) << name(t, k);
  // A later file of the same name replaces the earlier one.
  FileQueue queue(1 << 20, 4);
  queue.write(name(0, 0), {"first"});
  queue.write(name(0, 0), {"second"});
  queue.finish();
  EXPECT_EQ(read_file(name(0, 0)), "second");
}

// A pipe holds the writing thread until it is read: a second file then
// waits for room when one file at most may be in flight.
TEST(FileQueue, WaitsForRoom) {
  TempDir dir;
  const std::string pipe = dir / "pipe", other = dir / "other";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  FileQueue queue(1 << 20, 1);
  queue.write(pipe, {"through the pipe"});
  std::atomic<bool> queued{false};
  std::jthread second([&] {
    queue.write(other, {"x"});
    queued = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(queued);  // the pipe's file is still in flight
  EXPECT_EQ(read_file(pipe), "through the pipe");
  second.join();
  EXPECT_TRUE(queued);
  queue.finish();
  EXPECT_EQ(read_file(other), "x");
}

TEST(FileQueue, FailureReachesLaterWritesAndFinish) {
  TempDir dir;
  const std::string bad = dir / "missing" / "SelfEneR_000000_000001.dat", after = dir / "after";
  FileQueue queue(1 << 20, 4);
  queue.write(bad, {"text"});
  try {
    queue.write(after, {"dropped"});  // queued before the failure is known, or refused
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), bad);
  }
  for (int k = 0; k < 2; ++k) {  // reported at every finish
    try {
      queue.finish();
      ADD_FAILURE() << "no error";
    } catch (const TextError& e) {
      EXPECT_EQ(e.file(), bad);
    }
  }
  EXPECT_THROW(queue.write(after, {"refused"}), TextError);
  EXPECT_FALSE(std::filesystem::exists(after));  // nothing after the failure is written
}

}  // namespace

// The background writer: one job in flight, its failure reported on the
// calling thread at the next start or finish, and before another error of
// the caller that came after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/background_writer.h"
#include "common/text/text_error.h"

using namespace cmn;

namespace {

TEST(BackgroundWriter, OneJobInFlight) {
  std::atomic<int> running{0}, most{0}, done{0};
  auto job = [&] {
    most = std::max(most.load(), ++running);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --running;
    ++done;
  };
  BackgroundWriter writer;
  for (int k = 0; k < 4; ++k) writer.start(job);
  writer.finish();
  EXPECT_EQ(done, 4);  // finish waits for the last one
  EXPECT_EQ(most, 1);
  writer.finish();  // nothing in flight: returns at once
}

TEST(BackgroundWriter, FailureIsRethrownOnTheCallingThreadOnce) {
  BackgroundWriter writer;
  writer.start([] { throw TextError("EVC.DAT", 0, "cannot write file (No space left on device)"); });
  try {
    writer.finish();
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), "EVC.DAT");
  }
  writer.finish();  // reported once

  // At the next start, before the new job runs.
  bool second_ran = false;
  writer.start([] { throw std::runtime_error("first"); });
  EXPECT_THROW(writer.start([&] { second_ran = true; }), std::runtime_error);
  writer.finish();
  EXPECT_FALSE(second_ran);
}

// The caller meets an error of its own while a failing job is in flight:
// the job's failure, which a write in turn would have met first, is the
// one that leaves.
TEST(BackgroundWriter, JobFailureComesBeforeALaterErrorOfTheCaller) {
  BackgroundWriter writer;
  auto run = [&] {
    writer.start([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw TextError("CHS.DAT", 0, "is a directory, not a file");
    });
    try {
      throw std::runtime_error("later stop");
    } catch (...) {
      writer.finish();
      throw;
    }
  };
  try {
    run();
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), "CHS.DAT");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the caller's error left: " << e.what();
  }
}

TEST(BackgroundWriter, DestructorWaitsForTheJob) {
  std::atomic<bool> done{false};
  {
    BackgroundWriter writer;
    writer.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

}  // namespace

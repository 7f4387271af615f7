/*
 * Runs each job on a jthread that catches its exception into failure_; start and finish both join
 * first, so one job at a time writes, and finish rethrows a stored failure on the calling thread.
 */
#include "common/background_writer.h"

#include <chrono>
#include <utility>

namespace cmn {

BackgroundWriter::~BackgroundWriter() { join(); }

void BackgroundWriter::join() {
  if (!thread_.joinable()) return;
  const auto t0 = std::chrono::steady_clock::now();
  thread_.join();
  waited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BackgroundWriter::finish() {
  join();
  // exchange clears failure_, so a failure is rethrown once and a later finish returns normally.
  if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
}

void BackgroundWriter::start(std::function<void()> job) {
  finish();
  thread_ = std::jthread([this, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

}  // namespace cmn

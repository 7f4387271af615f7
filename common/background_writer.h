// Files written on a thread of their own while the program goes on: the
// result files of one iteration of the charge loop are made while the next
// iteration solves. At most one job is in flight; a new one waits for it.
// A job writes each of its files whole or not at all (see rewrite_file in
// common/text/text_file.h); its failure is rethrown on the calling thread at the
// next start or finish, so that it ends the run as a failure of a write on
// that thread would.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace cmn {

class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  // Waits for the job in flight; its failure is dropped (call finish first
  // where it is to be reported).
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Waits for the job in flight (rethrowing its failure), then starts job.
  void start(std::function<void()> job);
  // Waits for the job in flight: its files are on disk, or its failure is
  // rethrown here.
  void finish();
  // Seconds the calling thread has spent waiting in start and finish.
  double waited() const { return waited_; }

 private:
  void join();
  std::jthread thread_;
  std::exception_ptr failure_;
  double waited_ = 0.0;
};

}  // namespace cmn

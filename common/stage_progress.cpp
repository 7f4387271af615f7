/*
 * Draws a long stage's progress on the status line from a background thread while any thread
 * counts finished items. StageProgress forwards each call to a Reporter, which starts the redraw
 * thread only when status_line::open succeeds. The redraw thread reads the phase and total under
 * the mutex and the done count atomically, builds the text with line, and shows it outside the
 * lock. Destroying the Reporter sets stop_, wakes and joins the thread, then closes the status
 * line.
 */
#include "common/stage_progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "common/text/text_status_line.h"

namespace cmn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto redraw_interval = std::chrono::milliseconds(250);

// m:ss below an hour, h:mm:ss from there on.
std::string elapsed_text(double seconds) {
  // Negative times print as 0:00, and fractions of a second are truncated, not rounded.
  const long s = seconds > 0.0 ? long(seconds) : 0;
  char text[32];
  // 3725 s gives 1:02:05 and 65 s gives 1:05.
  if (s < 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

class StageProgress::Reporter {
 public:
  Reporter(std::string stage, std::string phase, long total)
      : stage_(std::move(stage)), phase_(std::move(phase)), total_(total), start_(Clock::now()) {
    if (status_line::open()) thread_ = std::thread([this] { redraw_until_stopped(); });
  }

  ~Reporter() {
    // Without a thread the status line was never opened, so there is nothing to stop or close.
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex so that the thread's wait cannot miss it between its check and its
      // sleep.
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    status_line::close();
  }

  void begin(std::string phase, long total) {
    const std::lock_guard<std::mutex> lock(mutex_);
    phase_ = std::move(phase);
    total_ = total;
    done_.store(0, std::memory_order_relaxed);
  }

  void item_done() { done_.fetch_add(1, std::memory_order_relaxed); }

 private:
  // Draws the line at once, then at every interval until the stage ends.
  void redraw_until_stopped() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const std::chrono::duration<double> elapsed = Clock::now() - start_;
      const std::string text = line(stage_, elapsed.count(), phase_, done_.load(std::memory_order_relaxed), total_);
      // The line is shown without the lock, so begin never waits on terminal output.
      lock.unlock();
      status_line::show(text);
      lock.lock();
      // True only once stop_ is set, whether woken by notify or at the timeout; otherwise the loop
      // redraws.
      if (wake_.wait_for(lock, redraw_interval, [this] { return stop_; })) return;
    }
  }

  const std::string stage_;
  std::mutex mutex_;  // guards phase_, total_ and stop_
  std::condition_variable wake_;
  std::string phase_;
  long total_;
  std::atomic<long> done_{0};
  bool stop_ = false;
  const Clock::time_point start_;
  std::thread thread_;  // started by the constructor's body, once every member is there
};

StageProgress::StageProgress(std::string stage, std::string phase, long total)
    : reporter_(std::make_unique<Reporter>(std::move(stage), std::move(phase), total)) {}

StageProgress::~StageProgress() = default;

void StageProgress::begin(std::string phase, long total) { reporter_->begin(std::move(phase), total); }

void StageProgress::item_done() { reporter_->item_done(); }

std::string StageProgress::line(const std::string& stage, double seconds, const std::string& phase, long done,
                                long total) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
  // literal added to a temporary string.
  std::string text = stage;
  text += ' ';
  text += elapsed_text(seconds);
  text += "  ";
  text += phase;
  if (total > 0) {
    text += ' ';
    text += std::to_string(done);
    text += '/';
    text += std::to_string(total);
  }
  return text;
}

}  // namespace cmn

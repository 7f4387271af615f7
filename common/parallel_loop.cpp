#include "common/parallel_loop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/lapack.h"
#include "common/program_stop.h"

namespace cmn {

namespace {

// Item state shared by the workers and the consuming thread.
class ItemBoard {
 public:
  explicit ItemBoard(int n) : done_(std::size_t(n) + 1, false), failure_(std::size_t(n) + 1) {}

  // The next item to work on, or 0 when there is none left.
  int take(int n) {
    if (abandoned_.load()) return 0;
    const int i = next_.fetch_add(1);
    return i <= n ? i : 0;
  }
  void finish(int i, std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[std::size_t(i)] = true;
      failure_[std::size_t(i)] = std::move(failure);
    }
    ready_.notify_all();
  }
  // Waits for item i; its failure, if any.
  std::exception_ptr wait(int i) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return bool(done_[std::size_t(i)]); });
    return failure_[std::size_t(i)];
  }
  void abandon() { abandoned_.store(true); }

 private:
  std::atomic<int> next_{1};
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<char> done_;
  std::vector<std::exception_ptr> failure_;
};

// An item's failure, raised on the consuming thread when it takes up the
// item; a stop writes the message its worker kept back, as a serial run
// would have written it there.
[[noreturn]] void rethrow_in_turn(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ProgramStop& stop) {
    write_kept_message(stop);
    throw;
  }
}

}  // namespace

int available_threads() {
  if (const char* env = std::getenv("TESK_THREADS")) {
    const long v = std::strtol(env, nullptr, 10);
    if (v > 0) return int(std::min(v, 1024L));
  }
  return std::max(1, int(std::thread::hardware_concurrency()));
}

void ordered_parallel_for(int n, int threads, const std::function<void(int i, int worker)>& work,
                          const std::function<void(int i)>& consume) {
  lapack::SingleThreadedBlas blas_on_caller;
  threads = std::clamp(threads, 1, std::max(n, 1));
  if (threads == 1) {
    for (int i = 1; i <= n; ++i) {
      work(i, 0);
      consume(i);
    }
    return;
  }
  ItemBoard board(n);
  std::vector<std::jthread> pool;
  pool.reserve(std::size_t(threads));
  for (int w = 0; w < threads; ++w)
    pool.emplace_back([&board, &work, n, w] {
      const KeepStopMessages in_turn;
      for (int i = board.take(n); i != 0; i = board.take(n)) {
        std::exception_ptr failure;
        try {
          work(i, w);
        } catch (...) {
          failure = std::current_exception();
        }
        board.finish(i, std::move(failure));
      }
    });
  try {
    for (int i = 1; i <= n; ++i) {
      if (std::exception_ptr failure = board.wait(i)) rethrow_in_turn(failure);
      consume(i);
    }
  } catch (...) {
    board.abandon();
    pool.clear();  // joins the workers before the exception leaves
    throw;
  }
}

}  // namespace cmn

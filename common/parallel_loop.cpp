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
#include "common/text/program_stop.h"

namespace cmn {

namespace {

// Item state shared by the workers and the calling thread. Items are handed
// out in increasing order, so that when one fails every item before it has
// been taken and will finish: handing out stops there, and the first failure
// in item order is the one a serial run would have met.
class ItemBoard {
 public:
  explicit ItemBoard(int n) : n_(n), done_(std::size_t(n) + 1, false), failure_(std::size_t(n) + 1) {}

  // The next item to work on, or 0 when there is none left.
  int take() {
    if (abandoned_.load()) return 0;
    const int i = next_.fetch_add(1);
    return i <= n_ ? i : 0;
  }
  void finish(int i, std::exception_ptr failure) {
    if (failure) abandon();
    bool awaited = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[std::size_t(i)] = true;
      failure_[std::size_t(i)] = std::move(failure);
      awaited = i == awaited_;
    }
    if (awaited) ready_.notify_one();
  }
  // Waits for item i; its failure, if any.
  std::exception_ptr wait(int i) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = i;
    ready_.wait(lock, [&] { return bool(done_[std::size_t(i)]); });
    awaited_ = 0;
    return failure_[std::size_t(i)];
  }
  // The failure of the first failing item; to be asked once the workers
  // have ended.
  std::exception_ptr first_failure() const {
    for (const std::exception_ptr& failure : failure_)
      if (failure) return failure;
    return nullptr;
  }
  void abandon() { abandoned_.store(true); }

 private:
  const int n_;
  std::atomic<int> next_{1};
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  int awaited_ = 0;  // the item the calling thread waits for (0: none)
  std::vector<char> done_;
  std::vector<std::exception_ptr> failure_;
};

// `threads` workers that take the board's items in turn until none is left;
// they are joined when the returned pool is destroyed.
std::vector<std::jthread> start_workers(ItemBoard& board, int threads,
                                        const std::function<void(int i, int worker)>& work) {
  std::vector<std::jthread> pool;
  pool.reserve(std::size_t(threads));
  for (int w = 0; w < threads; ++w)
    pool.emplace_back([&board, &work, w] {
      const KeepStopMessages in_turn;
      for (int i = board.take(); i != 0; i = board.take()) {
        std::exception_ptr failure;
        try {
          work(i, w);
        } catch (...) {
          failure = std::current_exception();
        }
        board.finish(i, std::move(failure));
      }
    });
  return pool;
}

// An item's failure, raised on the calling thread in the item's turn; a stop
// writes the message its worker kept back, as a serial run would have
// written it there.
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

int loop_workers(int n, int threads) { return std::clamp(threads, 1, std::max(n, 1)); }

void ordered_parallel_for(int n, int threads, const std::function<void(int i, int worker)>& work,
                          const std::function<void(int i)>& consume, int blas_threads) {
  const lapack::BlasThreads blas(blas_threads);
  threads = loop_workers(n, threads);
  if (threads == 1) {
    for (int i = 1; i <= n; ++i) {
      work(i, 0);
      consume(i);
    }
    return;
  }
  ItemBoard board(n);
  std::vector<std::jthread> pool = start_workers(board, threads, work);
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

int blas_threads_per_point(int points) { return std::max(1, lapack::own_blas_threads() / std::max(points, 1)); }

void for_grid_points(int first, int last, int threads, const std::function<void(int, int)>& work,
                     const std::function<void(int)>& consume) {
  if (last < first) return;
  const int points = last - first + 1;
  ordered_parallel_for(
      points, threads, [&](int i, int worker) { work(first + i - 1, worker); }, [&](int i) { consume(first + i - 1); },
      blas_threads_per_point(points));
}

void parallel_for(int n, int threads, const std::function<void(int i, int worker)>& work) {
  const lapack::SingleThreadedBlas blas_on_caller;
  parallel_blocks(n, threads, work);
}

void parallel_blocks(int n, int threads, const std::function<void(int i, int worker)>& work) {
  threads = loop_workers(n, threads);
  if (threads == 1) {
    for (int i = 1; i <= n; ++i) work(i, 0);
    return;
  }
  ItemBoard board(n);
  start_workers(board, threads, work).clear();  // joins the workers
  if (std::exception_ptr failure = board.first_failure()) rethrow_in_turn(failure);
}

}  // namespace cmn

/*
 * Runs FileQueue's writer threads. write waits until its file fits the bytes and file limits, then
 * appends it to a deque. Each writer takes the front file, writes it with the lock released, and
 * gives its room back. One mutex guards the deque, the two counters and the first failure. queued_
 * wakes the writers, and done_ wakes waiting writes and finish.
 */
#include "common/file_queue.h"

#include <algorithm>
#include <utility>

#include "common/text/text_file.h"

namespace cmn {

FileQueue::FileQueue(std::size_t max_bytes, std::size_t max_files, int writers)
    : max_bytes_(max_bytes), max_files_(std::max<std::size_t>(max_files, 1)) {
  // At least one thread is always started, even when writers is zero or negative.
  for (int w = 0; w < std::max(writers, 1); ++w) writers_.emplace_back([this] { run(); });
}

FileQueue::~FileQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    // Waiting files are dropped here. The writers then find closing_ with an empty deque and
    // return.
    files_.clear();
  }
  queued_.notify_all();
}

void FileQueue::write(std::string name, std::vector<std::string> pieces) {
  std::size_t bytes = 0;
  for (const std::string& piece : pieces) bytes += piece.size();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // pending_ == 0 lets an oversized file in alone. For example, with max_bytes 100, a 150-byte
    // file waits until nothing is in flight.
    done_.wait(lock,
               [&] { return failure_ || pending_ == 0 || (pending_ < max_files_ && bytes_ + bytes <= max_bytes_); });
    if (failure_) std::rethrow_exception(failure_);
    files_.push_back({std::move(name), std::move(pieces), bytes});
    ++pending_;
    bytes_ += bytes;
  }
  queued_.notify_one();
}

void FileQueue::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
}

void FileQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return !files_.empty() || closing_; });
    if (files_.empty()) return;
    File file = std::move(files_.front());
    files_.pop_front();
    // After a failure, the later files are skipped but still counted down, so writes and finish
    // still wake.
    if (!failure_) {
      lock.unlock();
      std::exception_ptr failure;
      try {
        rewrite_file(file.name, file.pieces);
      } catch (...) {
        failure = std::current_exception();
      }
      file.pieces.clear();  // the text goes before the room is given back
      lock.lock();
      // Only the first failure is kept.
      if (failure && !failure_) failure_ = failure;
    }
    --pending_;
    bytes_ -= file.bytes;
    done_.notify_all();
  }
}

}  // namespace cmn

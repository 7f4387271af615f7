// The memory of one transport call: one bound, a quarter of the physical
// memory unless the caller gives another, shared by the workspaces of the
// threads and the copies in memory of what the stores write. The
// workspaces are taken first, one per thread that has grid points to work
// on and as many as the bound holds, at least one: without a workspace no
// point is computed, while a point that the stores do not hold is only read
// back from its file (the results are the same either way). The stores then
// hold points while what is left has room, in the order in which the call
// first saves them: the contact self-energies, then the lesser and greater
// functions, then the phonon self-energies.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace transport {

// Bytes of memory that a transport call may still take; taken from any
// thread.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t bytes) : left_(double(bytes)) {}
  // Takes `bytes` when that many are left; false, taking nothing, otherwise.
  bool take(double bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(bytes <= left_)) return false;
    left_ -= bytes;
    return true;
  }
  // Gives back `bytes` taken before.
  void give(double bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    left_ += bytes;
  }
  // Takes count x `bytes` for the largest count <= most that is left and
  // returns count; when not even one is left (count 0), takes all there is.
  int take_count(double bytes, int most);

 private:
  std::mutex mutex_;
  double left_;
};

// What one call may use: threads for its grid points and bytes of memory
// for the workspaces and the stores' copies.
struct CallResources {
  int threads = 1;
  std::size_t memory = 0;
};

// TESK_THREADS (or the machine's cores) and a quarter of physical memory.
CallResources machine_resources();

// The number of workers of a parallel stretch of `items` independent items
// on at most `threads` threads, each worker with a workspace of
// `workspace_bytes`: as many as the budget holds (their bytes are taken
// from it), never more than there are threads or items, and at least one.
// A workspace larger than the physical memory cannot be had at all: the
// run stops with `message` on standard error, as a failed allocation does.
int take_workers(int threads, int items, double workspace_bytes, MemoryBudget& budget, const std::string& message);

}  // namespace transport

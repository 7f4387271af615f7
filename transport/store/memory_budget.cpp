/*
 * Shares one byte budget across threads under a mutex. take_count grants as many equal workspaces
 * as fit, and take_workers always grants at least one.
 */
#include "transport/store/memory_budget.h"

#include <algorithm>
#include <cmath>

#include "common/allocation.h"
#include "common/parallel_loop.h"

namespace transport {

int MemoryBudget::take_count(double bytes, int most) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = most;
  // Example: 10 GB left, 3 GB each and most 8 give floor(3.33) = 3, leaving 1 GB. A size of 0 or
  // less grants most.
  if (bytes > 0.0) count = int(std::min(double(most), std::floor(left_ / bytes)));
  count = std::max(count, 0);
  // A count of 0 empties the budget.
  left_ = count == 0 ? 0.0 : left_ - count * bytes;
  return count;
}

CallResources machine_resources() {
  return {cmn::available_threads(), static_cast<std::size_t>(cmn::physical_memory() / 4.0)};
}

int take_workers(int threads, int items, double workspace_bytes, MemoryBudget& budget, const std::string& message) {
  cmn::require_memory(message, workspace_bytes);
  return std::max(1, budget.take_count(workspace_bytes, cmn::loop_workers(items, threads)));
}

}  // namespace transport

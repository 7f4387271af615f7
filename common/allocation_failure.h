// Work arrays whose allocation may fail, for code that reports rather than
// stops (the kernels of a grid point): the report carries the message the
// program stops with, "no space for allocation (<name>)" naming the array,
// and the caller decides (common/allocation.h stops with it).
#pragma once

#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cmn {

// The message of a failed allocation of the array `name`.
inline std::string allocation_message(std::string_view name) {
  return "no space for allocation (" + std::string(name) + ")";
}

// The machine's physical memory in bytes; 0 when the system does not say.
inline double physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

// More bytes than the physical memory: an allocation that large is granted
// on Linux and then, once filled, gets the process killed instead of failing.
inline bool beyond_physical_memory(double bytes) {
  const double physical = physical_memory();
  return physical > 0.0 && bytes > physical;
}

// A work array that could not be had; what() is the allocation message.
class AllocationFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `allocate`, which makes room for `bytes`, or throws
// AllocationFailure(message): first when the bytes exceed the physical
// memory, then when the allocation fails.
template <class F>
void allocate_or_report(const std::string& message, double bytes, F allocate) {
  if (beyond_physical_memory(bytes)) throw AllocationFailure(message);
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    throw AllocationFailure(message);
  }
}

}  // namespace cmn

// Work arrays whose allocation may fail: the program stops with its own
// message on standard error instead of an unhandled exception.
#pragma once

#include <unistd.h>

#include <new>
#include <string>

#include "common/program_stop.h"

namespace cmn {

// Runs `allocate`; when it runs out of memory, writes `message` (for
// example "no space for allocation (freq)") to standard error and stops.
template <class F>
void allocate_or_stop(const std::string& message, F allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    stop_program(StopKind::error, to_error, message);
  }
}

// The machine's physical memory in bytes; 0 when the system does not say.
inline double physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

// Stops like allocate_or_stop when `bytes` exceed the physical memory: an
// allocation that large is granted on Linux and then, once filled, gets
// the process killed instead of failing.
inline void require_memory(const std::string& message, double bytes) {
  const double physical = physical_memory();
  if (physical > 0.0 && bytes > physical) {
    stop_program(StopKind::error, to_error, message);
  }
}

}  // namespace cmn

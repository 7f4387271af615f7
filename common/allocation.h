// Work arrays whose allocation may fail: the program stops with its own
// message on standard error, "no space for allocation (<name>)" naming the
// array, instead of an unhandled exception or, once memory that Linux
// granted is touched, a killed process.
#pragma once

#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/text/program_stop.h"

namespace cmn {

// The message of a failed allocation of the array `name`.
inline std::string allocation_message(std::string_view name) {
  return "no space for allocation (" + std::string(name) + ")";
}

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

// m.resize(dims...) for a matrix or stack (its elements zero), or the stop
// with `message`: first when the elements would exceed the physical memory
// (require_memory), then when the allocation fails.
template <class M, class... Dims>
void allocate_matrix(M& m, const std::string& message, Dims... dims) {
  double bytes = sizeof(std::remove_reference_t<decltype(*m.data())>);
  ((bytes *= double(dims)), ...);
  require_memory(message, bytes);
  allocate_or_stop(message, [&] { m.resize(dims...); });
}

}  // namespace cmn

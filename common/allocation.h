// Work arrays whose allocation may fail: the program stops with its own
// message on standard error, "no space for allocation (<name>)" naming the
// array, instead of an unhandled exception or, once memory that Linux
// granted is touched, a killed process. Code that leaves the stop to its
// caller reports instead (common/allocation_failure.h).
#pragma once

#include <new>
#include <string>
#include <type_traits>

#include "common/allocation_failure.h"
#include "common/text/program_stop.h"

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

// Stops like allocate_or_stop when `bytes` exceed the physical memory: an
// allocation that large is granted on Linux and then, once filled, gets
// the process killed instead of failing.
inline void require_memory(const std::string& message, double bytes) {
  if (beyond_physical_memory(bytes)) stop_program(StopKind::error, to_error, message);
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

// Runs `work`, which reports the work arrays it cannot have
// (AllocationFailure); such a report stops the program with its message, as
// allocate_or_stop would have.
template <class F>
void stop_on_allocation_failure(F work) {
  try {
    work();
  } catch (const AllocationFailure& failure) {
    stop_program(StopKind::error, to_error, failure.what());
  }
}

}  // namespace cmn

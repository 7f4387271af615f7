// Work arrays whose allocation may fail: the program stops with its own
// message on standard error instead of an unhandled exception.
#pragma once

#include <new>
#include <string>

#include "common/program_stop.h"

// Runs `allocate`; when it runs out of memory, writes `message` (for
// example "no space for allocation (freq)") to standard error and stops.
template <class F>
void allocate_or_stop(const std::string& message, F allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    stop_program(to_error, message);
  }
}

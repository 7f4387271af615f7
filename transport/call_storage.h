// Matrices of one transport call whose allocation may fail. Storage that
// cannot be had stops the run with "no space for allocation (<name>)" on
// standard error, naming the matrix, instead of an unhandled exception or,
// once memory that Linux granted is touched, a killed process.
#pragma once

#include <complex>
#include <string>

#include "common/allocation.h"

namespace transport {

// The allocation message that names `matrix`.
inline std::string allocation_message(const char* matrix) {
  return std::string("no space for allocation (") + matrix + ")";
}

// m.resize(dims...) for a matrix or stack of complex doubles (all zero), or
// the stop with `message`.
template <class M, class... Dims>
void allocate_matrix(M& m, const std::string& message, Dims... dims) {
  double bytes = sizeof(std::complex<double>);
  ((bytes *= double(dims)), ...);
  cmn::require_memory(message, bytes);
  cmn::allocate_or_stop(message, [&] { m.resize(dims...); });
}

}  // namespace transport

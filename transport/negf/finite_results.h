// Results of the transport call and the phonon stage are finite before they
// are summed, printed or written: a value that is not (NaN, or beyond the
// range of a double) comes from inputs that are finite but absurd, and is
// never reported as a result. It ends the run with an error naming the
// quantity, the mode and the grid point or population step.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

namespace transport {

// The error stop "ERROR <stage>: <what> is not finite (<v>)".
[[noreturn]] void stop_not_finite(std::string_view stage, const std::string& what, double v);

// Stops as above when v is not finite; describe() names the value (called
// only then).
template <class Describe>
void require_finite(double v, std::string_view stage, const Describe& describe) {
  if (!std::isfinite(v)) stop_not_finite(stage, describe(), v);
}

// "grid point 17 (E = -2.5 eV)" for the grid index jstep at energy e
// (Hartree).
std::string grid_point_text(int jstep, double e);

}  // namespace transport

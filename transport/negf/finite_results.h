// Results of the transport call and the phonon stage are finite before they
// are summed, printed or written: a value that is not (NaN, or beyond the
// range of a double) comes from inputs that are finite but absurd, and is
// never reported as a result. The check only reports: the stage that meets
// such a value stops the run with the message, which names the stage, the
// quantity, the mode and the grid point or population step.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace transport {

// The error message "ERROR <stage>: <what> is not finite (<v>)".
std::string not_finite_message(std::string_view stage, const std::string& what, double v);

// Nothing when v is finite; otherwise the message above, in which
// describe() names the value (called only then).
template <class Describe>
[[nodiscard]] std::optional<std::string> not_finite(double v, std::string_view stage, const Describe& describe) {
  if (std::isfinite(v)) return std::nullopt;
  return not_finite_message(stage, describe(), v);
}

// "grid point 17 (E = -2.5 eV)" for the grid index jstep at energy e
// (Hartree).
std::string grid_point_text(int jstep, double e);

}  // namespace transport

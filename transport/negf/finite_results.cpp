/*
 * Builds the text of a non-finite-value error and the text naming the grid point where it
 * occurred.
 */
#include "transport/negf/finite_results.h"

#include "common/text/text_error.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

std::string not_finite_message(std::string_view stage, const std::string& what, double v) {
  return "ERROR " + std::string(stage) + ": " + what + " is not finite (" + message_number(v) + ")";
}

std::string grid_point_text(int jstep, double e) {
  // The energy is converted from Hartree to eV before formatting.
  return "grid point " + std::to_string(jstep) + " (E = " + message_number(e * ev_per_hartree) + " eV)";
}

}  // namespace transport

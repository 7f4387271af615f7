/*
 * Formats the fatal messages of the transport stages: a value that is not finite stops the
 * program, naming stage and quantity, and grid points carry their energy in eV.
 */
#include "transport/finite_results.h"

#include "common/program_stop.h"
#include "common/text_error.h"

namespace transport {

using namespace cmn;

namespace {

constexpr double ev_per_hartree = 27.2114;

}  // namespace

void stop_not_finite(std::string_view stage, const std::string& what, double v) {
  stop_program(StopKind::error, to_error,
               "ERROR " + std::string(stage) + ": " + what + " is not finite (" + message_number(v) + ")");
}

std::string grid_point_text(int jstep, double e) {
  return "grid point " + std::to_string(jstep) + " (E = " + message_number(e * ev_per_hartree) + " eV)";
}

}  // namespace transport

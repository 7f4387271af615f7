/*
 * Throws ProgramStop to stop the program, the ToError form after writing its line to standard
 * error.
 */
#include "common/program_stop.h"

namespace cmn {

void stop_program(ToError, std::string_view line) {
  TextFile::standard_error().put(line, true);
  throw ProgramStop{};
}

void stop_program(NoMessage) { throw ProgramStop{}; }

}  // namespace cmn

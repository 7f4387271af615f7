// The normal end of tesk, reached from the start-up and from the run loop.
#pragma once

#include "common/text_file.h"

namespace tesk {

using namespace cmn;

// Closes current.dat (transport modes) and writes the end banner; throws
// ProgramStop{0}.
[[noreturn]] void normal_end(LineSink& out);

}  // namespace tesk

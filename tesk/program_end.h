// The end of tesk with its banner, reached from the start-up and from the run
// loop: the normal end, or the end after a refusal the banner follows.
#pragma once

#include "common/program_stop.h"
#include "common/text_file.h"

namespace tesk {

using cmn::LineSink;
using cmn::StopKind;

// Closes current.dat (transport modes) and writes the end banner; the exit
// status follows `kind`.
[[noreturn]] void end_with_banner(StopKind kind, LineSink& out);

}  // namespace tesk

// The whole of tesk: command line, start-up, then the runs, then the
// normal end.
#pragma once

#include <string>
#include <vector>

#include "common/text/text_file.h"

namespace tesk {

using cmn::LineSink;
using cmn::LineSource;

// args: the command-line arguments without the program name. Ends through
// ProgramStop (after its message) or a text-layer error.
[[noreturn]] void run_tesk(const std::vector<std::string>& args, LineSource& in, LineSink& out);

}  // namespace tesk

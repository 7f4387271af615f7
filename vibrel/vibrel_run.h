// vibrel: normal modes, infrared intensities and the mode files of tesk
// from the forces and dipoles of displaced geometries.
#pragma once

#include "common/text/text_file.h"

namespace vibrel {

using cmn::LineSink;
using cmn::LineSource;

// One run: the three answers (atom count, projection flag, eigenvector
// flag) from `in`, the input files of the working directory, the reports
// on `out` and the result files in the working directory. Bad input ends
// the run with ProgramStop after its message.
void run_vibrel(LineSource& in, LineSink& out);

}  // namespace vibrel

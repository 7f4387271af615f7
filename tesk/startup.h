// Start-up of tesk: command line, the dialogue on standard input, the
// structure and Slater-Koster files, starting charges, masses and the
// lattice-image counts of a periodic cell.
#pragma once

#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "tesk/run_state.h"

namespace tesk {

using cmn::LineSink;
using cmn::LineSource;

// Examines the command-line arguments (without the program name). Returns
// false when the program is to stop silently (an argument that is not an
// option); unknown options stop the program with their message.
bool command_line(const std::vector<std::string>& args, LineSink& out);

// The dialogue and everything the program sets up before its first run
// line. Throws ProgramStop (after its message) where the program stops.
void startup(RunState& rs, LineSource& in, LineSink& out);

// The starting charges of atoms 1..rs.nn: from the record file
// CHR_BROYD.DAT (also the iteration count rs.niter) or from the text file
// CHR.DAT (five header lines, then one line per atom). Each returns where
// atom i's population was read, at [i - 1]: its record, or the line on
// which its read ended. Called by startup, which then judges the values;
// declared here for the fuzz targets of the readers.
using ChargeSources = std::vector<long>;
ChargeSources read_broyden_charges(RunState& rs);
ChargeSources read_charge_file(RunState& rs);

}  // namespace tesk

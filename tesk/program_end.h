// The end of tesk after its run loop: the end banner of a run that went
// well, or a closing line that counts the errors its evaluations reported
// while the run went on.
#pragma once

#include "common/text/text_file.h"

namespace tesk {

using cmn::LineSink;

// Closes current.dat (transport modes) and counts, on standard error, the
// charge loops that ended without convergence (if any; status and standard
// output stay as they are), then ends the program. Without
// reported errors: the end banner, status 0. With them (energy evaluations
// whose coupling file to load was missing, so that they skipped the mode
// selection and the transport call): no banner but a closing line counting
// them, on standard output and standard error, status 1, so that a script
// does not take the results under current/ and POWER/, which an earlier
// transport call left, for those of this run.
[[noreturn]] void end_run(int skipped_transport_calls, LineSink& out);

}  // namespace tesk

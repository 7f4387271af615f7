/*
 * Finishes tesk after its run loop: closes current.dat if it is open, reports on standard error
 * how many charge loops ended without convergence (nothing when none did), and writes a blank
 * line. It then stops the program, either with the end banner or with a closing line counting the
 * evaluations that skipped transport.
 */
#include "tesk/program_end.h"

#include <string>

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "engine/scc/charge_loop.h"

namespace tesk {

using namespace cmn;

namespace {

// The count of the charge loops that ended without convergence, each of
// which its own warning named, on standard error.
void report_unconverged_loops() {
  const int loops = engine::unconverged_charge_loops();
  if (loops == 0) return;
  TextFile::standard_error().put("tesk: " + std::to_string(loops) +
                                     " charge loop(s) ended without convergence; the results built on them "
                                     "(coupling matrices, current, power) may depend on the machine",
                                 true);
}

}  // namespace

void end_run(int skipped_transport_calls, LineSink& out) {
  if (TextFile::is_open("current.dat")) TextFile::open("current.dat").close();
  report_unconverged_loops();
  list_write(out, " ");
  // A count of zero stops here as a normal end. Any other count reaches the closing line below, on
  // standard output, and then an error stop whose message goes to standard error.
  if (skipped_transport_calls == 0) stop_program(StopKind::end, to_output(out), "***** TESK ENDED CORRECTLY *****");
  const std::string count = std::to_string(skipped_transport_calls);
  list_write(out, "***** TESK ENDED WITH " + count + " ERROR(S) REPORTED *****");
  stop_program(StopKind::error, to_error,
               "tesk: " + count +
                   " energy evaluation(s) skipped the transport call (a coupling file to load was not found); "
                   "current/ and POWER/ do not hold their results");
}

}  // namespace tesk

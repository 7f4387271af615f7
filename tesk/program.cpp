/*
 * Prepares the global tables (machine precision from LAPACK, verbosity 30), reads the command
 * line, runs start-up into a RunState, then lets run_loop call back for each energy evaluation
 * through eglcao. The one EnergyWorkspace made here is shared by every evaluation, and each
 * evaluation that returns false adds one to skipped_transport_calls.
 */
#include "tesk/program.h"

#include <memory>

#include "common/lapack.h"
#include "common/text/program_stop.h"
#include "engine/tables/global_tables.h"
#include "tesk/eglcao.h"
#include "tesk/run_loop.h"
#include "tesk/startup.h"

namespace tesk {

using namespace cmn;
using namespace engine;

void run_tesk(const std::vector<std::string>& args, LineSource& in, LineSink& out) {
  tables::setup::machine.macheps = lapack::dlamch('P');
  tables::setup::verb.verbose = 30;
  if (!command_line(args, out)) stop_program(StopKind::end, no_message);
  RunState rs;
  startup(rs, in, out);
  // Pair matrices of the charge loop and gradient, shared by every evaluation.
  const auto ws = std::make_unique<EnergyWorkspace>();
  run_loop(rs, in, out, [&in, &out, &ws](RunState& s, const RunLine& run, double& etot, double& ebs) {
    if (!eglcao(3 * s.nn, run.telec, run.tatom, s.x, s.scftol, s.flags.single, etot, ebs, s.gr, s.niter,
                s.flags.transport, s.readcharge, s.qmat, s.xm, *ws, in, out))
      ++s.skipped_transport_calls;
  });
}

}  // namespace tesk

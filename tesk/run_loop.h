// The run loop of tesk: one RunLine per run, then the steps of the run
// (energy evaluation, relaxation or molecular-dynamics update, EnergyLine,
// structure file) until the program's end.
#pragma once

#include <functional>
#include <string>

#include "common/text/text_file.h"
#include "tesk/run_state.h"

namespace tesk {

namespace cap = cmn::cap;
using cmn::LineSink;
using cmn::LineSource;
using engine::TypeTable;

// Values of one run, read from the RunLine.
struct RunLine {
  double deltat = 0.0;   // time step, atomic time units (step factor of steepest descent)
  double tatom = 0.0;    // bath temperature, K
  double telec = 0.0;    // electron temperature, K
  double wvscale = 0.0;  // probability per step of a velocity rescaling
  int maxrun = 0;        // steps of the run; below 0 steps without evaluation
};

// One energy evaluation of rs.x: sets etot and ebs (Hartree), rs.gr
// (unless single point), rs.niter and rs.qmat.
using EnergyEvaluation = std::function<void(RunState& rs, const RunLine& run, double& etot, double& ebs)>;

// The structure file of a run: the stem without its trailing blanks and the
// run number in four digits.
std::string structure_file_name(const std::string& stem, int run);

// Moves the centre of mass of all nn atoms to the origin (x and xold alike).
void xnorm(int nn, Coordinates& x, Coordinates& xold, const FArray<double, cap::max_types>& xm, const TypeTable& izp);

// Removes the centre-of-mass velocity of the moveable atoms and scales
// their velocities (x - xold)/deltat to the kinetic energy nmove*1.5*kB*tatom.
void vnorm(int nmove, const Coordinates& x, Coordinates& xold, double tatom, double deltat,
           const FArray<double, cap::max_types>& xm, const TypeTable& izp);

// Runs until the program ends (normal end through ProgramStop).
[[noreturn]] void run_loop(RunState& rs, LineSource& in, LineSink& out, const EnergyEvaluation& evaluate);

}  // namespace tesk

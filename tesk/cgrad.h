// Conjugate-gradient minimiser of the total energy over the moveable
// coordinates: Polak-Ribiere directions and a line search that brackets
// and interpolates the zero of the directional derivative.
//
// One energy evaluation per call: the caller evaluates energy and gradient
// at the point `cgrad` last returned and calls it again (imode 0); it
// answers with the next point to evaluate. The state of the line search is
// kept in `cgrad_state` and, after every call, in the record file "cgrad"
// of the working directory, so that a later execution that starts from
// the last returned point continues the same line search. The text log
// "cgrlog" holds on its first line the first step length and the interval
// growth factor, which a later execution reads back as its settings.
#pragma once

#include <span>

#include "common/capacities.h"
#include "common/farray.h"
#include "common/text/text_file.h"

namespace tesk {

namespace cap = cmn::cap;
using cmn::FArray;
using cmn::LineSink;
using cmn::TextFile;

// Points of one line search before it falls back to its best point.
inline constexpr int cgrad_max_points = 15;

// The optimiser's storage, kept from call to call. Positions along the
// line are measured from YOLD along U (Bohr); energies in Hartree,
// derivatives in Hartree/Bohr.
struct CgradState {
  using Params = FArray<double, cap::opt_max>;
  using LinePoints = FArray<double, cgrad_max_points + 2>;

  Params YOLD;         // start point of the current line
  Params GOLD;         // gradient at YOLD
  Params YBEST;        // best point found on the current line
  Params GBEST;        // its gradient
  Params H;            // search direction (not normalised)
  Params U;            // unit search direction, H / |H| (0 when H is 0)
  LinePoints GAMMA;    // positions of the line's points; GAMMA(ILINE+1) is the next trial
  LinePoints FUNCT;    // energy of each evaluated point
  LinePoints DERIV;    // directional derivative U . gradient of each evaluated point
  int ISTEP = 0;       // directions since the last steepest-descent direction
  int ILINE = 0;       // evaluated points of the current line
  int NPARRD = 0;      // parameter count stored in the restart file
  double DELTA = 0.0;  // first trial step of a line
  double SMALL = 0.0;  // first DELTA of a fresh start
  double DMAG = 0.0;   // growth factor of an expanding interval
  double ATOL = 0.0;   // derivative tolerance of the line search
  double EBEST = 0.0;  // energy of the best point
  double FBEST = 0.0;  // |derivative| of the best point
  int IMODE = 0;       // how the next trial was chosen: 1 expanding, 2 quadratic, 3 linear, 4 bisection
  bool FIRST = true;   // no call with imode 0 yet in this execution
};

inline CgradState cgrad_state;

// imode 0: x, gr, etot are the point last returned (or the start point),
//   its gradient and energy; x becomes the next point to evaluate. When a
//   line ends at its fifteenth point (or on a derivative that is exactly
//   zero, which leaves no bracket to refine), x, gr and etot are first
//   replaced by the line's best point.
// imode 1: the run ends unconverged; the files are closed and the restart
//   file stays for a later execution.
// imode 2: converged; the files are closed and the restart file deleted.
// npar (1..cap::opt_max) is the number of parameters in x and gr; out of
// range writes a line to `out` and stops the program. fmax (Hartree/Bohr)
// sets the derivative tolerance of the line search (0.5 fmax).
void cgrad(int imode, int npar, double fmax, double& etot, std::span<double> x, std::span<double> gr,
           LineSink& out = TextFile::standard_output());

// Writes warning `code` (1..5; none for 0) to the log and then, unless
// `no_status`, the status line with istep, iline and the text of imode.
void logcgr(LineSink& log, int code, bool no_status, int imode, int iline, int istep);

void swap(double& a, double& b);
void iswap(int& i, int& j);

}  // namespace tesk

// The status line of a transport call on the terminal (see
// common/stage_progress.h): the contact self-energies point by point, then
// in every step of the population loop the passes of the Born loop, each
// half over its grid points, with the limits of LAYER.DEF:
//
//   transport 0:42  population step 2/10  Born pass 3/5  Green's functions 812/2001
//
// The counts of a step and a pass are those begun so far; /10 and /5 are
// the most that may run (maxscpp, and maxscb + 1 passes), the loops may
// end sooner.
#pragma once

#include "common/stage_progress.h"

namespace transport {

class TransportProgress {
 public:
  // builds_store: the call computes the contact self-energies on its
  // `points` grid points first; otherwise it loads them.
  TransportProgress(bool builds_store, int points, int maxscpp, int npass);

  // The next step of the population loop begins.
  void population_step();
  // Half of Born pass p begins, over `points` grid points: `what` it
  // computes ("Green's functions", ...).
  void born_pass(int p, const char* what, int points);
  // A grid point of the current phase is done; from any thread.
  void point_done() { progress_.item_done(); }

 private:
  cmn::StageProgress progress_;
  int maxscpp_, npass_;
  int step_ = 0;
};

}  // namespace transport

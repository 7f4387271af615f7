// The computation modes of tesk: the number the dialogue reads, the name it
// prints and every behaviour the mode switches on. The start-up, the run
// loop and the energy routine ask the flags, never the mode number.
#pragma once

namespace tesk {

struct ModeFlags {
  bool heatbath = false;     // molecular dynamics with a heat bath
  bool freemd = false;       // free molecular dynamics
  bool sdrelax = false;      // steepest descent (and the single-point modes)
  bool cgrelax = false;      // conjugate gradients
  bool single = false;       // single point: one step, no gradient
  bool transport = false;    // extra output files of the energy routine
  bool constraints = false;  // constraint vectors from the dialogue, applied to the gradient
  bool savehs = false;       // contact direction from the dialogue; `cont` records it
  bool masses = false;       // masses tested (at least 0.1 amu) and inverted for the dynamics
  bool current = false;      // current.dat kept open from the start-up to the end
};

struct RunMode {
  int mode;
  const char* name;  // printed after "Computation mode: "
  ModeFlags flags;
};

// The mode numbered `mode`, or nullptr when no mode has that number.
const RunMode* find_run_mode(int mode);

}  // namespace tesk

// Run state of tesk's main program: filled by the start-up, carried by the
// run loop from step to step and from run to run.
#pragma once

#include <string>

#include "common/capacities.h"
#include "common/farray.h"
#include "engine/structure_file.h"

// Flags set by the computation mode.
struct ModeFlags {
  bool heatbath = false;   // molecular dynamics with a heat bath
  bool freemd = false;     // free molecular dynamics
  bool sdrelax = false;    // steepest descent (and the single-point modes)
  bool cgrelax = false;    // conjugate gradients
  bool single = false;     // single point: one step, no gradient
  bool transport = false;  // extra output files of the energy routine
};

struct RunState {
  Coordinates x;     // Bohr
  Coordinates xold;  // previous coordinates, Bohr
  Coordinates gr;    // gradient dE/dx, Hartree/Bohr
  FArray<double, cap::max_atoms> qmat;  // atomic electron populations
  FArray<double, cap::max_types> xm;    // mass per type, atomic mass units
  FArray<double, cap::max_types> xmrc;  // 1/(mass in electron masses)
  int niter = 1;
  int mode = 0;
  double fmax = 0.0;     // Hartree/Bohr
  bool scf = false;
  double scftol = 0.0;   // Hartree; its sign carries scf
  bool readcharge = false;
  std::string infile, outfile, atnames;
  int nn = 0;
  int ntype = 1;
  ModeFlags flags;
};

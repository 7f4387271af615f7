// Run state of tesk's main program: filled by the start-up, carried by the
// run loop from step to step and from run to run.
#pragma once

#include <string>

#include "common/capacities.h"
#include "common/farray.h"
#include "engine/tables/structure_file.h"
#include "tesk/run_modes.h"

namespace tesk {

namespace cap = cmn::cap;
using cmn::FArray;
using engine::Coordinates;

struct RunState {
  Coordinates x;                        // Bohr
  Coordinates xold;                     // previous coordinates, Bohr
  Coordinates gr;                       // gradient dE/dx, Hartree/Bohr
  FArray<double, cap::max_atoms> qmat;  // atomic electron populations
  FArray<double, cap::max_types> xm;    // mass per type, atomic mass units
  FArray<double, cap::max_types> xmrc;  // 1/(mass in electron masses)
  int niter = 1;
  int mode = 0;
  double fmax = 0.0;  // Hartree/Bohr
  bool scf = false;
  double scftol = 0.0;  // Hartree; its sign carries scf
  bool readcharge = false;
  std::string infile, outfile, atnames;
  int nn = 0;
  int ntype = 1;
  ModeFlags flags;
  // Energy evaluations that reported a missing coupling file to load and
  // went on without the transport call: the run ends with status 1.
  int skipped_transport_calls = 0;
};

}  // namespace tesk

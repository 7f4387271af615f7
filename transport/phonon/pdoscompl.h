// The phonon stage: the vibrations of the molecule coupled to one contact,
// from the force constants under phph/. It derives each selected molecular
// mode's renormalisation and damping rate by the contact, and phonon local
// densities of states of the molecule and the contact, as the switches of
// phph/HEAT.DEF ask; its results are the files of its LDSP directory, the
// rates file and the returned rates.
//
// The stage runs in two steps: read_phonon_stage reads and checks every
// input and writes nothing, so that its caller can refuse the call (or
// check the space for the files) before anything is written; pdoscompl then
// computes and writes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "transport/phonon/phonon_green.h"
#include "transport/phonon/phonon_inputs.h"
#include "transport/store/memory_budget.h"

namespace transport {

using cmn::LineSink;

// The contact row of LAYER.DEF that the stage works with (atoms of tesk's
// structure): first atom, last atom, last atom of the bound layer (at least
// the first atom), and whether the transport partition made it fictitious.
struct PhononContactRow {
  int first = 0, last = 0, bound = 0;
  bool fictitious = false;
};

// The inputs of one call of the stage, read and checked.
struct PhononStage {
  HeatDef heat;
  MolecularModes modes;
  PhononSystem system;
};

// Where the stage writes: acc.dat, Pscat.dat and the densities into the
// directory `ldsp` (made when it is missing), the rates into the file `jq`.
struct PhononPlaces {
  std::string ldsp = "LDSP";
  std::string jq = "Jq.dat";
};

// Reads phph/ and checks it, printing "Loading Total Hessian..." and the
// lines around the reads on `out`. rates_needed: how many leading rates the
// caller looks up (0 for none); izp: type of every atom of the structure
// (1-based types), xm: mass of every type (amu). Stops with a message for a
// contact that is not a real contact inside the phonon system (cluster
// mode), for inconsistent degree-of-freedom counts, for a mode count
// outside 1..degrees of freedom of the molecule, for fewer rates than
// rates_needed and for a force constant beyond the range of a double in the
// stage's unit (naming the file and the line).
PhononStage read_phonon_stage(const PhononContactRow& contact, int rates_needed, std::span<const int> izp,
                              std::span<const double> xm, LineSink& out);

// The bytes of every file the stage will write, at most (one entry a file).
std::vector<double> phonon_stage_files(const PhononStage& stage);

// Runs the stage on its inputs. Returns the damping rate (1/s) of every line
// of phph/MODES.DEF in its order when phph/HEAT.DEF asks for rates, nothing
// otherwise. Messages go to `out`; the grid of densities runs on the
// threads of `resources`, as many as its memory holds workspaces for. A
// singular block stops with the message of inv on `out`; a coupling, rate
// or density that is not finite stops naming it, before it is printed or
// written.
std::vector<double> pdoscompl(const PhononStage& stage, const PhononPlaces& places, LineSink& out,
                              const CallResources& resources);

}  // namespace transport

// The phonon stage: the vibrations of the molecule coupled to one contact,
// from the force constants under phph/. It derives each selected molecular
// mode's renormalisation and damping rate by the contact, and phonon local
// densities of states of the molecule and the contact, as the switches of
// phph/HEAT.DEF ask; its results are files under LDSP/, Jq.dat and the
// returned rates.
#pragma once

#include <span>
#include <vector>

#include "common/text_file.h"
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

// Runs the stage. rates_needed: how many leading rates the caller looks up
// (0 for none); izp: type of every atom of the structure (1-based types),
// xm: mass of every type (amu). Returns the damping rate (1/s) of every
// line of phph/MODES.DEF in its order when phph/HEAT.DEF asks for rates,
// nothing otherwise. Every input is read and checked before LDSP moves to
// LDSPold, so a refused call leaves both as they were. Messages go to `out`; the grid of densities runs on
// the threads of `resources`, as many as its memory holds workspaces for.
// Stops with a message on standard error for a contact that is not a real
// contact inside the phonon system (cluster mode), for inconsistent
// degree-of-freedom counts, for a mode count outside 1..degrees of
// freedom of the molecule and for fewer rates than rates_needed; a singular block stops with the message of inv
// on `out`.
std::vector<double> pdoscompl(const PhononContactRow& contact, int rates_needed, std::span<const int> izp,
                              std::span<const double> xm, LineSink& out, const CallResources& resources);

}  // namespace transport

// Phonon densities of states on a fine uniform grid of energies spanning
// the selected modes: the mode-resolved density (a Lorentzian-like line per
// mode at its renormalised energy, broadened by the contact damping), and
// the mass-weighted local densities of the isolated molecule, of the
// contact's surface and of the molecule coupled to the contact.
#pragma once

#include <vector>

#include "common/text/text_file.h"
#include "transport/phonon/mode_damping.h"
#include "transport/phonon/phonon_green.h"
#include "transport/store/memory_budget.h"

namespace transport {

// Grid points E_o = e0 + o h, o = 1..nlds (Hartree): e0 = 0.01 freq_first,
// width W = 1.01 freq_last - e0, nlds = W / 0.05 meV rounded half away from
// zero, h = |W| / nlds (0.05 meV when nlds < 1, no point then).
struct LdspGrid {
  double e0 = 0.0;
  double h = 0.0;
  int nlds = 0;
  double energy(int o) const { return o * h + e0; }
};

// Stops with a message when the point count does not fit a 32-bit integer.
LdspGrid ldsp_grid(double freq_first, double freq_last);

// Where each density goes (null: not wanted).
struct DosSinks {
  LineSink* dens = nullptr;      // LDSP/dens.dat
  LineSink* ldspmol = nullptr;   // LDSP/ldspmol.dat
  LineSink* ldspcont = nullptr;  // LDSP/ldspcont.dat
  LineSink* ldsptot = nullptr;   // LDSP/ldsptot.dat
  bool any() const { return dens || ldspmol || ldspcont || ldsptot; }
};

// The mode-resolved density at energy E (Hartree), from the renormalised
// energies and the damping projections of the modes.
double mode_density(double e, const ModeDamping& damping);

// Prints the banners, nlds and per point the progress line o "/" nlds on
// `out`, and writes one line per point (E in 1/cm, then the density per
// unit of energy) to each wanted file. The points run on as many of the
// threads as the memory of the resources holds workspaces for (at least
// one); lines and rows come in grid order, identical to a serial run. A
// density that is not finite stops the run naming it and its point, before
// the point's rows are written. On a terminal the points done show on the
// status line.
void phonon_densities(const PhononSystem& system, const std::vector<double>& freq, const ModeDamping& damping,
                      const DosSinks& sinks, LineSink& out, const CallResources& resources);

}  // namespace transport

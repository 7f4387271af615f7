// How strongly each selected molecular mode is tied to the contact's
// vibrations: the static phonon-phonon coupling (the molecule-contact force
// constants seen along a mode), and the renormalisation and damping of a
// mode by the contact's phonon self-energy projected on it near the mode's
// own squared energy.
#pragma once

#include <vector>

#include "common/text/text_file.h"
#include "transport/phonon/phonon_green.h"
#include "transport/phonon/phonon_inputs.h"

namespace transport {

// acc[q-1] = |TM^T e_q|^2, the squared length of the molecule-contact force
// constants along mode q (Hartree^4 amu^2 in the phonon unit). A value that
// is not finite stops the run naming the mode, before any is written.
std::vector<double> phonon_coupling(const PhononSystem& system, const MolecularModes& modes);

// "Compute phonon-phonon coupling" has been printed by the caller; writes
// one line per mode to `file` (wavenumber, sqrt(acc) / 27.2114^2) and the
// same value with the mode number to `out` in the layout (I3,E13.4).
void write_phonon_coupling(const std::vector<double>& acc, const MolecularModes& modes, LineSink& file, LineSink& out);

// Renormalised energies and damping of the modes.
struct ModeDamping {
  std::vector<double> enenew;  // [q-1]: renormalised mode energy (Hartree)
  std::vector<double> ipiq;    // [q-1]: projection of Im Pi at the mode's squared energy
  std::vector<double> jq;      // [q-1]: damping rate to the bath (1/s); empty without rates
};

// Where the rates go; all null when no rates are wanted (only enenew and
// ipiq are then formed, for the mode-resolved density of states).
struct RateSinks {
  LineSink* pscat = nullptr;  // LDSP/Pscat.dat
  LineSink* jq = nullptr;     // Jq.dat
  LineSink* out = nullptr;    // standard output: q and the rate
};

// The step delta of the difference quotient: the first mode's squared
// energy over 50. Only the squares of the mode energies enter the damping,
// so a mode of negative wavenumber (a translation or rotation of the
// molecule, as vibrel writes them) is taken as it is. Stops with a message
// when delta is 0 (a first mode of zero energy: no difference quotient) or
// a selected mode's squared energy is beyond a double (no finite argument
// of the self-energy).
double damping_step(const MolecularModes& modes);

// The self-energy is evaluated at omega_q and omega_q +- delta
// (damping_step). Stops with a message when there is no step, a
// renormalised energy is zero or not finite (no rate), or a rate is not
// finite (damping_rate, before it is written).
ModeDamping mode_damping(PhononGreen& green, const MolecularModes& modes, const RateSinks& sinks);

// The damping rate (1/s) of a mode of renormalised energy enenew (Hartree)
// whose self-energy projection has imaginary part ipiq: 2 ipiq 27.2114 /
// (-4.135669e-15) / (2 enenew), in this order.
// A rate that is not finite (inputs beyond reason) stops the run naming
// mode q, the line of phph/MODES.DEF.
double damping_rate(int q, double ipiq, double enenew);

}  // namespace transport

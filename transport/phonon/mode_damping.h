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
// energy over 50, for every mode.
double damping_step(const MolecularModes& modes);

// The largest squared energy (Hartree^2) of the phonon system's force
// constants `k` (scaled) over the masses of their degrees of freedom,
// K_ii / M_ii: a lower bound of the system's largest squared mode energy,
// and the scale on which the contact's self-energy varies. A degree of
// freedom without mass gives no finite ratio and is left out (the
// inversions of the stage refuse it).
double force_constant_scale(const Mat<double>& k, const std::vector<double>& mass);

// Checks the modes for the damping: only the squares of their energies
// enter it, so a mode of negative wavenumber is taken as it is, but a
// squared energy beyond a double (no finite argument of the self-energy)
// stops the run naming the mode, and so does a first mode whose step is
// too small for the difference quotient to be more than round-off: below
// 1e-10 of the squared-energy scale, the larger of the selected modes'
// largest squared energy and `system_scale` (force_constant_scale). The
// message names phph/evmol.out, the line and the wavenumber.
void check_damping_step(const MolecularModes& modes, double system_scale);

// The self-energy is evaluated at omega_q and omega_q +- delta
// (damping_step; the modes checked by check_damping_step). Stops with a
// message when a renormalised energy is zero or not finite (no rate), or a
// rate is not finite (damping_rate, before it is written).
ModeDamping mode_damping(PhononGreen& green, const MolecularModes& modes, const RateSinks& sinks);

// The damping rate (1/s) of a mode of renormalised energy enenew (Hartree)
// whose self-energy projection has imaginary part ipiq: 2 ipiq 27.2114 /
// (-4.135669e-15) / (2 enenew), in this order.
// A rate that is not finite (inputs beyond reason) stops the run naming
// mode q, the line of phph/MODES.DEF.
double damping_rate(int q, double ipiq, double enenew);

}  // namespace transport

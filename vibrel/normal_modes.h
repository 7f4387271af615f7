// Analysis of the normal modes found by the eigen driver: translational
// and rotational content, parity under inversion, the harmonic Newton step
// to the minimum, wavenumbers, zero-point energy and infrared intensities.
// Mode m is column m of evc, normalised in the mass metric.
#pragma once

#include "vibrel/vibrel_tables.h"

namespace vibrel {

// A mode whose content of translation and rotation is below this is
// vibrational (Newton step, zero-point energy).
inline constexpr double vibrational_content = 0.01;
// A mode gets a parity label up to this content.
inline constexpr double labelled_content = 1e-4;

// Parity labels, indexed by msym: none, gerade, ungerade.
inline constexpr char strsym[3] = {'0', 'g', 'u'};

// Runs the whole analysis on m.ev (eigenvalues, replaced by the signed
// wavenumbers) and m.evc.
void analyse_modes(const VibrelInput& v, ModeAnalysis& m);

// Length of the predicted displacement of atom a (Bohr).
double atom_displacement(const ModeAnalysis& m, int a);

// Component c of mode k on atom a.
inline double component(const ModeAnalysis& m, int k, int a, int c) { return m.evc(3 * (a - 1) + c, k); }

// The centre-of-mass position of atom a dotted with mode k on that atom.
double position_dot_mode(const VibrelInput& v, const ModeAnalysis& m, int k, int a);

// The steps of analyse_modes, in its order.
void rigid_motion_content(const VibrelInput& v, ModeAnalysis& m);
void parity_labels(const VibrelInput& v, ModeAnalysis& m);
void newton_step(const VibrelInput& v, ModeAnalysis& m);
void wavenumbers_and_zero_point_energy(const VibrelInput& v, ModeAnalysis& m);
void infrared_intensities(const VibrelInput& v, ModeAnalysis& m);

}  // namespace vibrel

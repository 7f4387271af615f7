// Weighting and selection of the vibrational modes that enter the
// transport stage.
//
// The weight of a mode is the Frobenius norm of its coupling matrix
// (Hartree). Without MODES.DEF the modes are ranked by decreasing weight
// and the strongest selmodes are taken; with MODES.DEF the listed modes are
// taken in the file's order. The weights go to standard output ("Peso("
// lines) and COUPLING.DAT, the selected modes to SELMODES.DAT, both in the
// layout (I3,E14.5,E14.5): mode number, energy (Hartree), weight.
#pragma once

#include <vector>

#include "common/farray.h"
#include "common/text/text_file.h"
#include "engine/coupling/coupling_matrix.h"

namespace engine {

using cmn::LineSink;

// Sorts weight and mode together into decreasing weight by exchange passes
// that swap neighbours unless the first is strictly larger, so that equal
// weights are swapped at every comparison (three equal weights come out in
// reverse order).
void rank_modes(std::vector<double>& weight, std::vector<int>& mode);

// coupling1: the matrices of the modes list (modes = coupling1.size(),
// mode number of position k: k, or with lmodes line k of MODES.DEF);
// freq: mode energies by mode number (Hartree). Returns the matrices of the
// selmodes selected modes in selection order, taken from coupling1, and
// overwrites freq[0..selmodes-1] with their energies. With lmodes and
// lload neither weights nor files are written. A selected mode without a
// positive finite energy stops the run naming its line of ev.out (and, when
// the ranking picked it, that MODES.DEF can list the vibrations) before
// anything is written.
std::vector<CouplingMatrix> select_modes(const std::vector<CouplingMatrix>& coupling1, std::vector<double>& freq,
                                         int selmodes, bool lmodes, bool lload, LineSink& out);

}  // namespace engine

// The energy of every atom of an evaluated structure, for inspection:
// its share of the band energy, of the charge interaction and of the
// repulsion.
#pragma once

#include <span>

#include "common/farray.h"
#include "engine/electrostatics/gamma_function.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::FArray;
using cmn::Mat;

// Writes ATM.DAT: the total, electronic and repulsive energy of every atom
// (eV). ind[i] is the orbital offset of atom i (ind[0] = 0); hamil and evec
// are ndim x ndim (ndim = ind[nn]); the first ns states with occupations
// occ[t - 1] count. With scf the charge term 0.5 dq shift (dq as the charge
// shift left it) is added. Repulsion in a periodic cell runs over the images
// up to nimage per direction, the atom's own images included.
void atomenerg(int nn, int ns, std::span<const int> ind, const TypeTable& izp, const AtomValues& shift,
               const AtomValues& dq, const Coordinates& x, const Mat<double>& hamil, const Mat<double>& evec,
               std::span<const double> occ, bool scf, bool periodic, const Lattice& latvec,
               const FArray<int, 3>& nimage);

}  // namespace engine

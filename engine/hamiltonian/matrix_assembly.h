// The orbital basis of a structure and its Hamiltonian and overlap
// matrices, assembled from the two-centre blocks of the atom pairs.
//
// Atom i owns the orbitals ind[i-1]+1 .. ind[i] (lmax^2 of its type, in
// the slot order s, px, py, pz, dxy, dyz, dzx, dx2-y2, d3z2-r2); ndim =
// ind[nn] is the order of every electronic matrix.
#pragma once

#include <span>
#include <vector>

#include "common/farray.h"
#include "common/parallel_loop.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::Mat;

// ind[0] = 0 and ind[i] = ind[i-1] + lmax(izp(i))^2 for i = 1..nn.
std::vector<int> orbital_offsets(int nn, const TypeTable& izp, const ShellCounts& lmax);

// IND.DAT (created or replaced): the atom count, then per atom its number,
// its orbital count and the number of orbitals before it.
void write_ind_dat(int nn, std::span<const int> ind);

// Bare Hamiltonian hmat (Hartree) and overlap smat of the atoms 1..nn at the
// coordinates x, full symmetric ndim x ndim matrices (resized when their
// order differs). The block of the pair (i, j), i >= j, is that of
// slkmatrices(i, j); it fills rows of atom i and columns of atom j and,
// transposed, the mirror place, so that a diagonal block is the symmetric
// matrix of the upper triangle of its block. Only the pairs of `near` are
// evaluated; every other element is zero, as its block would be. The atoms
// are shared by `threads` threads; the matrices do not depend on their
// number.
void assemble_hamiltonian(int nn, const Coordinates& x, std::span<const int> ind, const NeighbourList& near,
                          Mat<double>& hmat, Mat<double>& smat, int threads = cmn::available_threads());

}  // namespace engine

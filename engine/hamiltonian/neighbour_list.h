// Atom pairs closer than a cut-off distance, lattice images included.
//
// The two-centre blocks of atoms farther apart than the largest table
// cut-off are exactly zero, so the matrix assembly and the band-structure
// gradient visit only the pairs of this list. The atoms, and in a periodic
// cell the lattice images that lie within the cut-off of the structure,
// are sorted into cells at least one cut-off wide; an atom then looks only
// into its own cell and the 26 around it, which costs a bounded amount per
// atom instead of a sweep over every atom and every image.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/hamiltonian/slater_koster_blocks.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/structure_file.h"

namespace engine {

// Atom `atom` shifted by minus the lattice vector c1 a1 + c2 a2 + c3 a3
// (0, 0, 0 in a cluster): seen from atom i the distance vector is
// x(:, atom) - x(:, i) - (c1 a1 + c2 a2 + c3 a3), as in slkmatrices(i, atom).
struct Neighbour {
  int atom;
  int c1, c2, c3;
};

class NeighbourList {
 public:
  // For every atom a of 1..nn, every atom b and image c (|c_n| <= nimage(n)
  // in a periodic cell, c = 0 in a cluster) whose distance vector from a is
  // shorter than rc (Bohr), a itself at c = 0 included. Pairs within a
  // relative 1e-9 beyond rc may be listed as well; no closer pair is left
  // out. An infinite rc lists every pair and every image in range.
  NeighbourList(int nn, const Coordinates& x, const Box& cell, double rc);

  // The neighbours of atom a, by atom, then c1, c2, c3 ascending.
  std::span<const Neighbour> of(int a) const;
  // The images of atom b among the neighbours of atom a, in the same order
  // (empty when b is not a neighbour of a).
  std::span<const Neighbour> images(int a, int b) const;

 private:
  std::vector<Neighbour> entries_;
  std::vector<std::size_t> start_;  // atom a: entries_[start_[a-1] .. start_[a])
};

// The Hamiltonian and overlap blocks of the pair (i, j) at the coordinates
// x, as slkmatrices(i, j, x, au, bu) gives them, taking in a periodic cell
// only the listed images of atom j (the images that slkmatrices skips as
// lying beyond the cut-off are skipped too, and the listed ones are summed
// in its order, so that the sums agree bit for bit).
void neighbour_blocks(int i, int j, const Coordinates& x, std::span<const Neighbour> images, OrbitalBlock& au,
                      OrbitalBlock& bu);

// Largest distance (Bohr) at which a block of two of the atoms 1..nn (by
// their types) can be non-zero.
double largest_block_cutoff(int nn, const TypeTable& izp);

}  // namespace engine

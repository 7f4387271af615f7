// Two-centre Hamiltonian and overlap blocks of an atom pair.
//
// A block couples the orbitals of a first atom i (rows) with those of a
// second atom j (columns) in the slot order s, px, py, pz, dxy, dyz, dzx,
// dx2-y2, d3z2-r2; an atom of a type with lmax shells has the first lmax^2
// slots. The Slater-Koster transformation turns the sigma, pi and delta
// integrals along the bond into the block for the bond direction; the
// integrals come from a table routine (skhpar for the Hamiltonian, skspar
// for the overlap). Distance vectors point from atom i to atom j (Bohr).
#pragma once

#include <array>

#include "common/farray.h"
#include "engine/hamiltonian/slater_koster_integrals.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::FArray;

// 9 x 9 block, column order, element (a, b): slot a of the first atom with
// slot b of the second.
using OrbitalBlock = FArray<double, 9, 9>;
using DistanceVector = std::array<double, 3>;

// Block of one distance vector d between atoms of types ti and tj.
// Coinciding positions (d.d < 1e-8) give the on-site block on all 81
// elements: zero for different types, else the diagonal s, p, d on-site
// values of the type (energies for skhpar, 1 for skspar). Otherwise only
// the elements on the slots of both atoms are written; the others keep
// what em held.
void slkode(const DistanceVector& d, int ti, int tj, OrbitalBlock& em, SkTableRoutine table);

// Hamiltonian block au and overlap block bu of one distance vector, the
// geometry worked out once; the same as slkode with skhpar and skspar.
void slkblocks(const DistanceVector& d, int ti, int tj, OrbitalBlock& au, OrbitalBlock& bu);

// Hamiltonian and overlap blocks of the atom pair (i, j) at the coordinates
// x (types from `izp`). In a periodic cell (`box`) the blocks are summed
// over the lattice images of atom j, c1*a1 + c2*a2 + c3*a3 with |cn| <=
// nimage(n); images at or beyond the pair's cut-off contribute nothing and
// are not evaluated. In a periodic cell every element off the two atoms'
// slots is 0; in a cluster it keeps what the block held.
void slkmatrices(int i, int j, const Coordinates& x, OrbitalBlock& au, OrbitalBlock& bu);

// The blocks of the pair (i, j) in a periodic cell summed over chosen
// lattice images of atom j, in the order in which they are added: the
// image sum of slkmatrices over any list of images. Both sums start at 0
// (every element off the two atoms' slots stays 0); an image at or beyond
// the pair's cut-off adds nothing and is not evaluated.
class ImageBlockSum {
 public:
  ImageBlockSum(int i, int j, const Coordinates& x, OrbitalBlock& au, OrbitalBlock& bu);
  // Adds the blocks of the image c1 a1 + c2 a2 + c3 a3 of atom j.
  void add(int c1, int c2, int c3);

 private:
  int i_, j_, ti_, tj_;
  double r2max_;  // squared cut-off of the pair, Bohr^2
  const Coordinates& x_;
  OrbitalBlock& au_;
  OrbitalBlock& bu_;
  OrbitalBlock ham_, over_;  // blocks of one image
};

// One matrix of slkmatrices: the block of pair (i, j) for the table routine
// `table` (skhpar or skspar), image-summed in a periodic cell.
void slkparam(int i, int j, const Coordinates& x, OrbitalBlock& em, SkTableRoutine table);

// Distance (Bohr) at and beyond which the blocks of an atom of type ti with
// an atom of type tj are exactly zero, both in the Hamiltonian and in the
// overlap: the larger cut-off of the tables (ti, tj) and (tj, ti).
double slk_cutoff(int ti, int tj);

}  // namespace engine

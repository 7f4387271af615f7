// Band-structure part of the energy gradient.
//
// The derivative of the band energy through the Hamiltonian and overlap
// matrix elements at fixed occupations, and, with self-consistent charges,
// the overlap part of the charge-interaction energy at fixed charges:
//   dE/dx_i = sum_j sum_{mu in i, nu in j} 2 P dH/dx_i - 2 W dS/dx_i
//             (+ P (shift_i + shift_j) dS/dx_i),
// with the density matrix P = sum_k occ_k c_k c_k^T and the energy-weighted
// density W = sum_k e_k occ_k c_k c_k^T of the occupied levels. The block
// derivatives are central differences of the two-centre blocks with the
// atom moved by +-0.01 Bohr.
#pragma once

#include <span>

#include "common/farray.h"
#include "common/parallel_loop.h"
#include "engine/electrostatics/gamma.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/tables/structure_file.h"

namespace engine {

// The levels whose densities the gradient weighs: those of the last
// iteration of the charge loop.
struct OccupiedLevels {
  const Mat<double>& evec;      // eigenvectors, one per column
  std::span<const double> ev;   // eigenvalues (Hartree)
  std::span<const double> occ;  // occupations, 0..2
  double occtol = 0.0;          // occupations below it count as empty
};

// sfac (ndim x ndim, resized if needed) := P in its strict lower triangle,
// W in its strict upper triangle, 0 on the diagonal, over the levels 1, 2,
// ... up to the first one whose occupation is below occtol; elements
// smaller in magnitude than occtol are set to 0. The products run with
// BLAS on its own threads, the rest on `threads` threads; the densities do
// not depend on their number.
void density_matrices(int ndim, const OccupiedLevels& levels, Mat<double>& sfac,
                      int threads = cmn::available_threads());

// hgrad(:, i), Hartree/Bohr, for the moveable atoms i = 1..nmove and 0 for
// the atoms nmove+1..nn, from the levels of the last iteration; shift is
// the charge shift per atom (its term only with scf). sfac is work space
// and returns the densities.
// The pairs (and lattice images) that can contribute are those of `near`,
// which must list every pair closer than the largest block cut-off plus
// the displacement. The densities are formed with BLAS on its own threads,
// then the atoms are shared by `threads` threads; the gradient does not
// depend on their number.
void usualgrd(int nn, int nmove, std::span<const int> ind, bool scf, const Coordinates& x, const OccupiedLevels& levels,
              const AtomValues& shift, const NeighbourList& near, Mat<double>& sfac, Coordinates& hgrad, int threads);

// Displacement of the central differences (Bohr).
inline constexpr double gradient_step = 0.01;

}  // namespace engine

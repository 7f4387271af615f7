// Total energy and gradient of an evaluated geometry, and the final
// self-consistent Hamiltonian.
//
// E_tot = E_rep + E_el, with the repulsive pair energy E_rep and the
// electronic energy of the charge loop. The gradient dE/dx (Hartree/Bohr)
// adds the repulsive forces, the band-structure gradient and, with
// self-consistent charges, the gamma-derivative term; constraint vectors
// then remove chosen components.
#pragma once

#include <span>

#include "common/farray.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/charge_loop.h"
#include "engine/tables/structure_file.h"

namespace engine {

// Repulsive energy of the atoms 1..nn (Hartree), lattice images included.
double repulsive_energy(int nn, const Coordinates& x);

// gr(:, 1..nn) := the gradient of the total energy: repulsive, band-structure
// (from the eigenvectors, eigenvalues, occupations and shift of st, whose
// sfac it overwrites) and, with scf, charge-interaction part at the charges
// qmat, with the gamma derivatives in ws; then the constraints of `concgr`.
// Atoms beyond nmove get 0.
void total_gradient(int nn, int nmove, bool scf, const Coordinates& x, std::span<const int> ind, const AtomValues& qmat,
                    const NeighbourList& near, ElectronicState& st, EnergyWorkspace& ws, Coordinates& gr);

// For c = 1..nconstr of `concgr` in order: the gradient of atom
// constratom(c) loses its component along the unit vector constrvec(:, c).
void apply_constraints(Coordinates& gr);

}  // namespace engine

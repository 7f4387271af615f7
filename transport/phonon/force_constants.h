// Force constants and masses of the phonon problem. The Hessian files hold
// Hartree per Bohr squared; after the scaling below, with masses in atomic
// mass units, the eigenvalues of M^-1 K are squared mode energies in
// Hartree squared, the unit of the complex argument of the phonon Green's
// functions.
#pragma once

#include <span>
#include <vector>

#include "common/farray.h"

namespace transport {

using cmn::Mat;

// One force constant in Hartree/Bohr^2 to the phonon unit (Hartree^2 amu),
// with the factors of transport/units.h in their order.
double scale_force_constant(double k);

// The full symmetric ndof x ndof matrix of scaled force constants from a
// lower triangle stored by rows ([i(i-1)/2 + j - 1] for j <= i).
Mat<double> scaled_force_constants(const std::vector<double>& triangle, int ndof);

// Mass of every degree of freedom (amu): 3a-2, 3a-1 and 3a carry the mass
// xm[izp[a-1]-1] of atom a's type, for atoms a = 1..nattot.
std::vector<double> dof_masses(int nattot, std::span<const int> izp, std::span<const double> xm);

}  // namespace transport

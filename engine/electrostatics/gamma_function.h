// The pair function of the charge interaction of the self-consistent-charge
// method.
//
// Two atoms with excess charges interact through gamma(r, Ua, Ub): 1/r at
// large distance, the Hubbard value U at r -> 0 for equal types (Hartree
// and Bohr; gamma has the unit of an inverse length).
#pragma once

#include "common/capacities.h"
#include "common/farray.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::FArray;

using AtomValues = FArray<double, cap::max_atoms>;  // one value per atom
using TypeValues = FArray<double, cap::max_types>;  // one value per type
// Atom-pair matrix, leading dimension 600 whatever the atom count.
using PairMatrix = FArray<double, cap::max_atoms, cap::max_atoms>;

// Constants of the pair function, single-precision literals as doubles.
namespace gamma_const {
inline constexpr double slater_factor = 3.200000047683716;  // exponent tau = 3.2 U
inline constexpr double teff_factor = 1.600000023841858;
inline constexpr double small_tau = 9.999999747378752e-05;      // tau_a + tau_b below: no interaction
inline constexpr double onsite_radius = 9.999999747378752e-05;  // r below: on-site limit
inline constexpr double equal_tau = 9.999999747378752e-06;      // |tau_a - tau_b| below: equal types
}  // namespace gamma_const

// gamma(r) for Hubbard values ua, ub (Hartree), r in Bohr.
double gam12(double r, double ua, double ub);
// (1/r) d gamma / dr.
double gam121(double r, double ua, double ub);
// Exponential term S(a, b) of gamma for unequal exponents a, b (1/Bohr)
// and its derivative dS/dr; rinv = 1/r.
void gamsub(double a, double b, double r, double rinv, double& s, double& ds);

// Distances (Bohr) from which gam12(r) returns exactly 1/r and gam121(r)
// exactly -1/r^3 in double arithmetic: the exponential terms have fallen
// below half a unit in the last place of the Coulomb part. Terms of the
// image sums beyond these radii are exactly zero and need not be formed.
// Infinite when the pair never reduces to the Coulomb form.
struct CoulombTail {
  double value_radius;
  double derivative_radius;
};
CoulombTail coulomb_tail(double ua, double ub);

}  // namespace engine

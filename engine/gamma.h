// The charge interaction of the self-consistent-charge method.
//
// Two atoms with excess charges interact through gamma(r, Ua, Ub): 1/r at
// large distance, the Hubbard value U at r -> 0 for equal types (Hartree
// and Bohr; gamma has the unit of an inverse length). In a periodic cell
// gamma is summed over all images (engine/ewald.h). From the gamma matrix
// and the Mulliken charges follow the charge shift per atom that enters
// the Hamiltonian, and the charge-interaction part of the gradient.
#pragma once

#include <span>
#include <vector>

#include "common/capacities.h"
#include "common/farray.h"
#include "engine/structure_file.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::FArray;
using cmn::Mat;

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

// Lower triangle (diagonal included) of the gamma matrix of atoms 1..nn:
// gammamat(i, k), k <= i. Cluster: the pair function; periodic cell: the
// Ewald sum of 1/d plus the image sum of gamma - 1/d.
void gammamatrix(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                 const TypeValues& uhubb, PairMatrix& gammamat);

// Strict lower triangles of the derivatives of gamma: derivx(i, k), k < i,
// is d gamma_ik / d x_k (likewise y, z). Only the pairs with k <= kmax are
// filled (kmax >= nn: all); the others and the diagonal are left untouched.
void gammamatrix1(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                  const TypeValues& uhubb, PairMatrix& derivx, PairMatrix& derivy, PairMatrix& derivz,
                  int kmax = cap::max_atoms);

// Charge shift per atom (Hartree): shift(i) = sum_j gamma_ij dq_j with
// dq = qmat - qzero(type), which it leaves in dq. The gamma matrix is built
// when niter = 1 and reused as it is otherwise.
void hamilshift(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                const TypeValues& uhubb, const AtomValues& qmat, const TypeValues& qzero, int niter,
                PairMatrix& gammamat, AtomValues& dq, AtomValues& shift);

// Charge-interaction gradient at fixed charges (Hartree/Bohr):
// hgrad(:, i) = dq_i sum_j d gamma_ij / d x_i dq_j for the moveable atoms
// 1..nmove, zero for the others. derivx/y/z are work matrices; dq returns
// qmat - qzero(type).
void gammagrad(int nn, int nmove, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
               const TypeValues& uhubb, const AtomValues& qmat, const TypeValues& qzero, PairMatrix& derivx,
               PairMatrix& derivy, PairMatrix& derivz, AtomValues& dq, Coordinates& hgrad);

// Per-atom data spread over the atoms' shells: entry m = offset(i) + k for
// shell k of atom i holds the atom's position, value(k, type) and
// shellvalue(m) - reference(k, type).
struct ShellEntries {
  int count = 0;                 // entries filled
  Mat<double> position;          // (3, m), Bohr
  std::vector<double> value;     // [m - 1]
  std::vector<double> relative;  // [m - 1]
};
using ShellTypeTable = FArray<double, 3, cap::max_types>;  // (shell, type)
void putindex(int n, std::span<const double> shellvalue, const ShellTypeTable& reference, const ShellTypeTable& value,
              const Coordinates& x, const TypeTable& izp, std::span<const int> offset,
              const FArray<int, cap::max_types>& nshell, ShellEntries& out);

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

// The charge interaction of the self-consistent-charge method between all
// atoms of a structure.
//
// The pair function gamma(r, Ua, Ub) of every atom pair
// (engine/electrostatics/gamma_function.h), in a periodic cell summed over
// all images (engine/electrostatics/ewald.h and lattice_pair_sums.h),
// makes the gamma matrix. From the gamma matrix and the Mulliken charges
// follow the charge shift per atom that enters the Hamiltonian, and the
// charge-interaction part of the gradient.
#pragma once

#include <span>
#include <vector>

#include "common/capacities.h"
#include "common/farray.h"
#include "engine/electrostatics/gamma_function.h"
#include "engine/tables/structure_file.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::FArray;
using cmn::Mat;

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

}  // namespace engine

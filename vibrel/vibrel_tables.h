// The fixed-capacity tables of one vibrel run, dimensioned at build time
// for 400 atoms; only the leading n3 (x n3) part of each is used.
//
// Coordinate q = 3(a - 1) + c belongs to atom a and component c (1 = x,
// 2 = y, 3 = z). Units: Bohr, Hartree, Hartree/Bohr, atomic mass units.
#pragma once

#include "common/capacities.h"
#include "common/farray.h"

namespace vibrel {

namespace cap = cmn::cap;
using cmn::FArray;

inline constexpr int natmax = cap::vibrel_max_atoms;
inline constexpr int nm = 3 * natmax;  // leading dimension of every coordinate table

using CoordMatrix = FArray<double, nm, nm>;
using CoordVector = FArray<double, nm>;

// What the input stage hands to the analysis.
struct VibrelInput {
  int nat = 0;
  int n3 = 0;
  int ntr = 0;                   // kept translation and rotation vectors
  double e0 = 0.0;               // reference total energy (Hartree)
  double total_mass = 0.0;       // amu
  bool project = false;          // project translations and rotations out of the Hessian
  bool eigenvectors = false;     // print the mode vectors, write es.out and es.xmo
  bool inversion = false;        // every atom has an inversion partner
  CoordMatrix over;              // diagonal mass matrix (amu), the metric of the eigenproblem
  CoordMatrix hess;              // column q: derivative of the gradient by coordinate q (Hartree/Bohr^2)
  CoordVector rgr;               // reference coordinates, centre of mass at the origin (Bohr)
  CoordVector fgr;               // reference forces (Hartree/Bohr)
  FArray<double, 3> cnt;         // centre of mass of the reference geometry (Bohr)
  FArray<double, nm, 6> tr;      // columns 1..ntr: translations, then rotations, orthonormal in the mass metric
  FArray<int, natmax> ioppo;     // inversion partner of each atom (0: none)
  FArray<double, 3, nm> dipdif;  // derivative of the dipole by each coordinate (dipole unit per Bohr)
  // Where column q of hess and dipdif came from: the displaced pair of files
  // <pair_atom(q)>_<pair_step(q)> and <pair_atom(q)>_<pair_step(q) + 1>, and
  // the largest magnitude in the column as differenced (Hartree/Bohr^2).
  FArray<int, nm> pair_atom;
  FArray<int, nm> pair_step;
  CoordVector column_size;
};

// The mode analysis.
struct ModeAnalysis {
  CoordMatrix evc;            // column m: mode m, x^T over x = 1 (projection scratch before that)
  CoordVector ev;             // eigenvalues (Hartree/Bohr^2/amu), then the signed wavenumbers (1/cm)
  FArray<double, 2 * nm> sc;  // work table of the eigen driver
  CoordVector chtrans;        // translational content of each mode
  CoordVector chrot;          // rotational content of each mode
  FArray<int, nm> msym;       // parity label of each mode: 1 none, 2 g, 3 u
  CoordVector expand;         // coefficient of each mode in the Newton step
  CoordVector dr;             // predicted displacement to the minimum (Bohr)
  CoordVector sir;            // infrared intensity of each mode
  double total_content = 0.0;
  double zpe = 0.0;                 // zero-point energy (Hartree)
  double de = 0.0;                  // predicted energy change (Hartree)
  double total_displacement = 0.0;  // Bohr
};

}  // namespace vibrel

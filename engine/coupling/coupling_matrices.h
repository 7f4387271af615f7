// Electron-phonon coupling matrices on the device orbitals.
//
// The coupling matrix of a vibrational mode is the change of the
// Hamiltonian along the mode, corrected for the change of the overlap and
// scaled to one vibrational quantum:
//   C = cplfac [dH - 1/2 (H S^-1 dS + dS S^-1 H)],
//   cplfac = scale sqrt(1 / (2 w 1822.889)),
// with the mode energy w (Hartree), the mode vectors of vibrel taken per
// atomic mass unit, and every matrix restricted to the device block (the
// overlap inverse of the whole structure, then its block). It is obtained
// in one of three ways, chosen in this order:
//   - diagonal model, when es.out starts with a zero vector: `scale` on the
//     diagonal of the orbitals of the moveable atoms, the same for every mode;
//   - loading the records of COUPL/COUPLMAT<nnnn>.DAT written earlier, times
//     `scale` and the mode's degeneracy;
//   - finite differences: dH, dS and the orbital energies from a complete
//     self-consistent calculation of the geometry displaced by `dampl` along
//     the mode (at most 150 iterations, mixing 0.1), which also writes the
//     COUPL files when the modes come from MODES.DEF.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/farray.h"
#include "common/matrix_view.h"
#include "common/text/text_file.h"
#include "engine/coupling/coupling_matrix.h"
#include "engine/electrostatics/gamma.h"
#include "engine/evaluation_inputs.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/charge_loop.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::LineSink;
using cmn::MatrixView;

// The device orbitals offset+1 .. offset+norbdev (offset = ind(iatm(1)-1)).
struct DeviceBlock {
  int offset = 0;
  int norbdev = 0;
};

// A geometry with its neighbour list: `near` lists every pair closer than
// the largest block cut-off plus `margin` (Bohr), so that it also serves a
// geometry whose atoms each moved by at most margin / 2.
struct ListedGeometry {
  int nn = 0;
  const Coordinates& x;
  const NeighbourList& near;
  double margin = 0.0;
};

// What the coupling stage reads of an evaluation of the current geometry.
struct CouplingInputs {
  const ModeControl& control;
  const ModeData& modes;  // mode list, energies, vectors, diagonal flag
  ListedGeometry geometry;
  int nmove = 0;
  std::span<const int> ind;  // orbital offsets, ind[0] = 0
  DeviceBlock device;
  double scale = 0.0;          // factor on every coupling matrix
  const Mat<double>& hmat;     // final self-consistent Hamiltonian, full
  const Mat<double>& smat;     // overlap, full
  std::span<const double> ev;  // eigenvalues of the last iteration
  const Mat<double>& U;        // eigenvectors of the last iteration
  ChargeLoopSettings loop;     // the current geometry's charge loop
};

struct CouplingMatrices {
  std::vector<int> list;                 // mode number of list position k at [k-1]
  std::vector<int> deg;                  // degeneracy factor of list position k
  std::vector<CouplingMatrix> coupling;  // matrix of list position k at [k-1]
  bool complete = true;                  // false: a matrix file to load was missing
};

// The mode list (the first selmodes modes of MODES.DEF with lmodes, every
// mode otherwise) and its coupling matrices by the way the inputs choose.
// A finite-difference run starts from the charges qmat and leaves in it
// those of the last displaced geometry. Refuses, before any work, modes of
// zero or negative energy and a zero amplitude when finite differences are
// to run. Progress lines go to `out`. A matrix file to load that is missing
// leaves `complete` false, with "ERROR: Coupling for mode <nnnn> was not
// found" on `out` and on standard error.
CouplingMatrices coupling_matrices(const CouplingInputs& in, AtomValues& qmat, LineSink& out);

// The prefactor scale sqrt(1 / (2 freq 1822.889)) of a mode of energy freq
// (Hartree).
double coupling_prefactor(double scale, double freq);

// The coupling of one geometry change, from the differences dH and dS per
// unit displacement (read on their device blocks, like H and sinv, all with
// the leading dimension of the full matrices): c = cplfac [dH - 1/2 (H sinv
// dS + dS sinv H)] on the device block, in four products; tmp is scratch of
// the order of c.
using ReadView = MatrixView<const double>;
void coupling_from_differences(double cplfac, ReadView dh, ReadView ds, ReadView h, ReadView sinv, Mat<double>& tmp,
                               Mat<double>& c);

}  // namespace engine

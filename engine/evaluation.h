// One complete energy evaluation of the current geometry.
//
// It reads the per-evaluation inputs (the ModeControlLine on standard
// input, MODES.DEF when asked, the mode files ev.out and es.out, LAYER.DEF),
// assembles the Hamiltonian and overlap from the Slater-Koster blocks, lays
// on the external bias, converges the Mulliken charges (or makes the one
// non-self-consistent iteration), adds the repulsive energy, assembles the
// gradient and forms the final self-consistent Hamiltonian.
#pragma once

#include <memory>
#include <vector>

#include "common/farray.h"
#include "common/text/text_file.h"
#include "engine/coupling/coupling_matrices.h"
#include "engine/definition_files.h"
#include "engine/electrostatics/gamma.h"
#include "engine/evaluation_inputs.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/charge_loop.h"
#include "engine/scc/energy_workspace.h"
#include "engine/tables/structure_file.h"

namespace engine {

// What an evaluation leaves for the stages after it. The coupling stage and
// the transport driver may rely on every field below as the evaluation
// left it (orbital order: atom by atom, ind[i-1] + 1 .. ind[i] for atom i):
// - hmat, smat: the final self-consistent Hamiltonian and the overlap;
// - U: the eigenvectors of the last charge-loop iteration, one per column,
//   the one place that holds them;
// - state: eigenvalues ev, occupations occ, Fermi level, populations and
//   the charge shift of that iteration. Its evec, the loop's working
//   matrix, is empty (0 x 0) once the eigenvectors have moved to U; its
//   sfac holds the density matrices of the gradient (or the overlap of the
//   eigen solver when no gradient was made) and is not a result;
// - loop, near, near_margin: the charge-loop switches and the neighbour
//   list, for the coupling stage's displaced runs (engine only);
// - etot, ebs, gr, niter: the energies, the gradient and the iterations of
//   the charge loop, for the run loop.
struct Evaluation {
  ModeControl control;
  ModeData modes;
  std::vector<int> ind;  // orbital offsets, ind[0] = 0, ndim = ind[nn]
  EnergyLayer layer;
  int norbdev = 0;                         // orbitals of the device atoms iatm(1)..iatm(2)
  Mat<double> hmat;                        // self-consistent Hamiltonian H0 + shift, full (Hartree)
  Mat<double> smat;                        // overlap, full
  Mat<double> U;                           // eigenvectors of the last iteration, one per column
  AtomValues shiftbias;                    // external bias potential per atom (Hartree)
  std::unique_ptr<ElectronicState> state;  // levels, occupations, charges, shift
  ChargeLoopSettings loop;                 // switches of the charge loop
  std::unique_ptr<NeighbourList> near;     // pairs of the evaluated geometry
  double near_margin = 0.0;                // listed beyond the block cut-off (Bohr)
  double etot = 0.0;                       // total energy (Hartree)
  double ebs = 0.0;                        // electronic energy (Hartree)
  Coordinates gr;                          // dE/dx of the atoms 1..nn (Hartree/Bohr); 0 for a single point
  int niter = 0;                           // iterations of the charge loop
};

// What an evaluation is asked for.
struct EvaluationRequest {
  double telec = 0.0;       // electron temperature (K)
  double scftol = 0.0;      // energy tolerance of the charge loop (Hartree); the
                            // charges are self-consistent exactly when its sign
                            // is positive (+0 included)
  bool single = false;      // single point: no gradient, Mulliken analysis also
                            // without self-consistency
  bool transport = false;   // also IND.DAT, PRT.DAT, CHS.DAT and EVC.DAT
  bool readcharge = false;  // without self-consistency, the shift of ESHIFT.DAT
};

// One energy evaluation of the nn = n3 / 3 atoms at x (Bohr), up to the
// final self-consistent Hamiltonian, as `request` asks:
// - qmat: atomic populations, in: the starting charges, out: those of the
//   last iteration;
// - ws: the caller's working storage, reused from call to call.
// The ModeControlLine is read from `in`; progress lines go to `out`.
// Returns the evaluation's matrices, mode data, energies and gradient.
std::unique_ptr<Evaluation> evaluate_energy(int n3, const Coordinates& x, const EvaluationRequest& request,
                                            AtomValues& qmat, EnergyWorkspace& ws, LineSource& in, LineSink& out);

// What the coupling stage reads of the evaluation of the geometry x; the
// device block starts after the orbitals of the atoms before the device.
CouplingInputs coupling_inputs(const Evaluation& ev, const Coordinates& x);

}  // namespace engine

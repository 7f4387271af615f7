// The self-consistent charge loop of one geometry.
//
// Each iteration adds the charge shift of the current Mulliken charges to
// the bare Hamiltonian, solves the generalized eigenproblem H c = e S c,
// fills the levels (Fermi occupations), computes the Mulliken populations
// and the electronic energy, and mixes the charges (modified Broyden)
// until the energy changes by less than the tolerance. Without
// self-consistency it makes one iteration with a fixed shift (zero, or the
// one stored in ESHIFT.DAT) and leaves the charges alone.
#pragma once

#include <span>
#include <vector>

#include "common/farray.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/scc/energy_workspace.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::LineSink;

// The working arrays of the loop at the order ndim of the matrices,
// allocated once per evaluation and reused by every iteration.
struct ElectronicState {
  Mat<double> evec;        // shifted Hamiltonian in, eigenvectors (one per column) out
  Mat<double> sfac;        // overlap handed to the eigen solver, which overwrites it
  std::vector<double> ev;  // eigenvalues, ascending (Hartree)
  std::vector<double> evwork;
  std::vector<double> occ;   // occupations, 0..2
  std::vector<double> qorb;  // Mulliken population per orbital
  AtomValues shift;          // charge shift per atom, bias subtracted (Hartree)
  double efermi = 0.0;       // Fermi level (Hartree)
  double qtot = 0.0;         // total Mulliken population
  double occtol = 0.0;       // occupations below it count as empty

  // Allocates every array at order ndim; a failed allocation stops the
  // program with "no space for allocation".
  explicit ElectronicState(int ndim);
  int ndim() const { return static_cast<int>(ev.size()); }
};

struct ChargeLoopSettings {
  double telec = 0.0;       // electron temperature, K
  bool scf = false;         // self-consistent charges
  double scftol = 0.0;      // energy tolerance, Hartree
  bool single = false;      // single point: Mulliken analysis also without scf
  bool readcharge = false;  // without scf: shift from ESHIFT.DAT
  bool writers = false;     // SPE.DAT, CHR.DAT, REST.DAT in every iteration
  bool transport = false;   // with the writers also PRT.DAT, CHS.DAT, EVC.DAT
  int maxiter = 1;          // iteration limit with scf
  double mixpar = 0.0;      // simple mixing parameter of the first iteration
  int mode = 0;             // the mode a displaced geometry follows (0: the current geometry)
};

// The loop of the undisplaced geometry: at most 35 iterations, mixing 0.05
// (single precision), with the per-iteration result files.
ChargeLoopSettings current_geometry_loop(double telec, double scftol, bool single, bool readcharge, bool transport);

// The loop of a geometry displaced along a vibrational mode, with the
// switches of the current geometry's loop: at most 150 iterations, mixing
// 0.1 (single precision), no result files.
ChargeLoopSettings displaced_geometry_loop(const ChargeLoopSettings& current);

// Runs the loop for the nn atoms at x with the bare Hamiltonian h0, the
// overlap s (both full, ndim x ndim) and the bias potential shiftbias, all
// of the geometry x (the current one or a displaced one). The gamma matrix
// and the charge differences of the shift live in ws, which nothing else
// uses while the loop runs; a loop with a workspace of its own leaves every
// other loop's results alone.
// qmat holds the charges the shift is computed from and returns the
// Mulliken populations of the last iteration, or with scf and no
// convergence the mixed charges. Returns the electronic energy of the last
// iteration; niter is the number of iterations made. Progress lines go to
// `out`; a self-consistent loop that ends without convergence adds a
// warning line on standard error.
double charge_loop(int nn, int nmove, const Coordinates& x, const Mat<double>& h0, const Mat<double>& s,
                   std::span<const int> ind, const AtomValues& shiftbias, const ChargeLoopSettings& set,
                   AtomValues& qmat, ElectronicState& st, EnergyWorkspace& ws, int& niter, LineSink& out);

// Self-consistent loops of this program so far that ended at their
// iteration limit without converging; each has said so on standard error
// (which loop, iterations, last energy change and tolerance).
int unconverged_charge_loops();

// Seconds the thread of the charge loops has spent on their result files
// since the program started (formatting them, waits for the writer), for
// the benchmarks.
double result_files_seconds();
// Seconds of their eigen-solves, likewise.
double eigen_solve_seconds();
// Seconds of the participation analysis of their levels (transport flag),
// likewise.
double level_analysis_seconds();

// h(mu, nu) += 0.5 (shift(a) + shift(b)) s(mu, nu) for the orbitals mu of
// atom a and nu of atom b: on the blocks with a >= b (the lower block
// triangle, diagonal blocks whole) or on all of them.
enum class ShiftedBlocks { lower, all };
void add_charge_shift(int nn, std::span<const int> ind, const AtomValues& shift, const Mat<double>& s, Mat<double>& h,
                      ShiftedBlocks which);

}  // namespace engine

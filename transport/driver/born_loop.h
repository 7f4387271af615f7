// The self-consistent Born loop of one phonon-population step: pass A
// computes the device's retarded, lesser and greater Green's functions on
// the grid with the contact and electron-phonon self-energies and stores the
// lesser and greater ones; pass B rebuilds the electron-phonon self-energies
// from them, shifted by the mode energies, for the next pass. The loop ends
// after the pass whose Green's functions changed by less than scbtol, or
// after npass passes; the last pass also sums each mode's absorption and
// emission traces and, when asked, the current.
//
// Green's functions and self-energies go between passes through the record
// files GL/, GG/, SelfPhLess/ and SelfPhGreat/ (read from copies in memory
// when the stores hold them); the grid points of each half pass run in
// parallel, and every sum and row is combined in grid order.
#pragma once

#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "common/matrix_view.h"
#include "transport/driver/point_workspace.h"
#include "transport/driver/population_loop.h"
#include "transport/driver/stored_selfenergy_check.h"
#include "transport/driver/transport_grid.h"
#include "transport/driver/transport_progress.h"
#include "transport/store/point_store.h"

namespace cmn {
class LineSink;
}  // namespace cmn

namespace transport {

using cmn::ComplexView;
using cmn::LineSink;

struct BornSetup {
  const TransportGrid* grid = nullptr;
  double eta = 0.0;     // imaginary part of the grid energies (Hartree)
  double telec = 0.0;   // electron temperature (K)
  double scbtol = 0.0;  // tolerance of the largest change of the Green's functions
  bool calccurrent = false;
  cmn::ConstComplexView hm, sm;      // device blocks (n x n)
  std::span<const double> freq;      // mode energies (Hartree)
  std::span<const int> curdens;      // 1: the mode's traces go to current/cinout.dat
  const double* coupling = nullptr;  // n x n x selmodes coupling matrices (Hartree)
  int n = 0;
  SelfEnergyStore* contacts = nullptr;            // the contact self-energies
  const StoredSelfEnergyCheck* stored = nullptr;  // a store left by an earlier run: its values are checked
  LesserGreater* greens = nullptr;                // the device's Green's functions (GL/, GG/)
  LesserGreater* selfph = nullptr;                // the electron-phonon self-energies (SelfPhLess/, SelfPhGreat/)
  std::vector<PointWorkspace>* work = nullptr;    // one per worker
  int pair_writers = 1;                           // 2: a point's lesser and greater matrices are written side by side
  TransportProgress* progress = nullptr;          // the status line (null: none)
};

// The two halves of the passes of one run of the loop with populations nq,
// one by one (run_born_loop runs them in order).
class BornPasses {
 public:
  BornPasses(const BornSetup& setup, std::span<const double> nq);
  ~BornPasses();
  // Pass A of pass p over its grid points (the whole grid in pass 1, the
  // inner window later): the largest change against the stored functions,
  // 0 in pass 1. A singular retarded function stops the run with the
  // message of inv on out. The values of a store left by an earlier run
  // are checked as pass 1 reads them.
  double pass_a(int p, LineSink& out);
  // Pass B of the pass whose pass A ran last, over the inner window; on
  // the last pass it adds each mode's traces and, with the current, the
  // contributions to sums, and writes the rows to itot and cinout.
  void pass_b(bool lastpass, BornSums& sums, LineSink* itot, LineSink* cinout, LineSink& out);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs the loop with populations nq; sums receives the traces of the last
// pass and, with the current, the summed contributions (itot keeps its value
// when no pass runs). Progress lines go to out, rows to itot and cinout.
void run_born_loop(const BornSetup& setup, std::span<const double> nq, BornSums& sums, LineSink* itot, LineSink* cinout,
                   LineSink& out);

}  // namespace transport

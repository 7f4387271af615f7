// Electron-phonon self-energies of the self-consistent Born approximation:
// the contribution of one vibrational mode at one grid point, and on the
// final pass the mode's absorption and emission traces (the raw material of
// the power balance) with their rows of current/cinout.dat.
#pragma once

#include <complex>

#include "common/matrix_view.h"
#include "common/text/text_file.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ConstRealView;

// The device's lesser and greater Green's functions (n x n) at the grid
// energy E shifted down and up by the mode energy w, interpolated from the
// stored grid points.
struct ShiftedGreens {
  ComplexView less_below;   // G<(E - w)
  ComplexView less_above;   // G<(E + w)
  ComplexView great_below;  // G>(E - w)
  ComplexView great_above;  // G>(E + w)
};

// One selected mode in the current pass.
struct ModePass {
  double population = 0.0;  // Nq
  bool lastpass = false;    // final pass of the Born loop: form the traces
  bool scbon = false;       // the loop goes beyond the lowest order: build the greater self-energy
  int curdens = 0;          // 1: write the traces as a row of current/cinout.dat
  // false: only the traces are wanted (the final pass stores no
  // self-energies), so the self-energy terms are not formed.
  bool self_energies = true;
};

// Absorption and emission traces of one mode at one grid point.
struct ModeTraces {
  double trabs = 0.0;  // Re Tr [M G<(E - w) M G>(E)]
  double tremi = 0.0;  // Re Tr [M G<(E + w) M G>(E)]
};

// With M = coupling (n x n, real, Hartree) and N = mode.population:
//   selfphless  += N M G<(E - w) M + (N + 1) M G<(E + w) M
//   selfphgreat += N M G>(E + w) M + (N + 1) M G>(E - w) M   (only when mode.scbon)
// no factor i, no further constant. On the final pass (mode.lastpass) the
// traces of M G<(E -+ w) M with ggreat, the greater function at E, are
// returned, and when mode.curdens is 1 and cinout is given, their row
// (Re z x 27.2114 eV, trabs, tremi in (E20.8,E20.8,E20.8)) is written to
// cinout. Otherwise the traces are 0 and nothing is written. The caller
// zeroes the self-energies before the first mode of a grid point and sums
// the traces over the grid points (Aqsum, Eqsum) in grid order. Terms whose
// factor is 0 (N = 0, a zero coupling matrix) are not formed. The products
// are real (M is real): per mode one product of order n for each
// self-energy and one for the traces, each costing about one complex
// product.
ModeTraces selfeneless_greater(std::complex<double> z, const ComplexView& ggreat, const ShiftedGreens& shifted,
                               const ConstRealView& coupling, const ModePass& mode, const ComplexView& selfphless,
                               const ComplexView& selfphgreat, LineSink* cinout, KernelWorkspace& ws);

// The row of current/cinout.dat: energy (Hartree, written in eV) and traces.
void write_cinout_row(LineSink& out, double energy, const ModeTraces& traces);

}  // namespace transport

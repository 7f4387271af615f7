// Lesser and greater Green's functions of the device between the points of
// the energy grid E_j = emin_ex + j estep, by linear interpolation of the
// stored grid points.
#pragma once

#include <complex>
#include <functional>

#include "common/matrix_view.h"
#include "common/text/text_file.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ComplexView;
using cmn::LineSink;

// The stored lesser and greater functions of the grid points: each gives
// the n x n matrix of grid point jstep, for reading until that point is
// stored again, either the store's own copy or the matrix read into
// scratch, which is then returned.
struct StoredGreens {
  std::function<ComplexView(int jstep, const ComplexView&scratch)> less, great;
};

struct EnergyGrid {
  double emin_ex = 0.0;  // lowest grid energy (Hartree)
  double emax_ex = 0.0;  // highest grid energy
  double estep = 0.0;    // grid step
};

// The cell [E_j, E_j+1] of energy x: its lower grid index j and the
// distances dl = |x - E_j|, dr = |E_j+1 - x|.
struct GridCell {
  int j = 0;
  double dl = 0.0, dr = 0.0;
};

// Cell of x. x in [emin_ex, emin_ex + estep] belongs to cell 0; otherwise to
// the first cell j >= 1 with E_j <= x <= (emin_ex + estep) + j estep, so a
// point exactly on grid point k >= 1 belongs to cell k - 1. When no cell up
// to the top of the grid holds x (x below the grid, above it, or not a
// number), "Something is wrong: E out-range" is written to messages and the
// cell is the first j with E_j > emax_ex. A distance beyond estep + 1e-15
// writes "Something is wrong: distances > estep". Both are warnings. A step
// that is not positive would never reach the top: it is taken as out of
// range at j = 0.
GridCell interpolation_cell(double x, const EnergyGrid& grid, LineSink& messages);

// gl, gg (n x n) = (dl G(j+1) + dr G(j)) / estep for the lesser and the
// greater function, the cell of Re e (Im e plays no part), the stored
// matrices of grid points j and j+1 read from `stored` (the lower one
// first, the lesser function before the greater one).
void interpolation(std::complex<double> e, const ComplexView& gl, const ComplexView& gg, const EnergyGrid& grid,
                   const StoredGreens& stored, LineSink& messages, KernelWorkspace& ws);

}  // namespace transport

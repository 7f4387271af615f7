#include "transport/negf/interpolation.h"

#include <cmath>
#include <stdexcept>

#include "common/text/free_format_output.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// The grid in the arithmetic of the cell search: lower end E_j and upper
// end (emin_ex + estep) + j estep of cell j.
struct Cells {
  const EnergyGrid& g;
  double lower(int j) const { return g.emin_ex + j * g.estep; }
  double upper(int j) const { return (g.emin_ex + g.estep) + j * g.estep; }
};

// Largest index the search may reach: grid indices are six-digit texts.
constexpr int last_index = 999999;

// Smallest j in lo..hi with pred(j) true (pred monotone: false then true),
// hi + 1 when there is none.
template <class Pred>
int first_true(int lo, int hi, Pred pred) {
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (pred(mid))
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

GridCell interpolation_cell(double x, const EnergyGrid& grid, LineSink& messages) {
  const Cells cells{grid};
  GridCell cell;
  if (grid.emin_ex <= x && x <= grid.emin_ex + grid.estep) {
    cell.j = 0;
  } else if (!(grid.estep > 0.0) || !std::isfinite(grid.estep)) {
    list_write(messages, "Something is wrong: E out-range");
    cell.j = 0;
  } else {
    // A linear scan from j = 1 stops at the first cell holding x, or once
    // the previous cell's lower end lies above emax_ex. Both ends grow with
    // j, so the two stops are found by bisection.
    const int top = first_true(0, last_index, [&](int j) { return cells.lower(j) > grid.emax_ex; });
    const int j = first_true(1, top, [&](int k) { return cells.upper(k) >= x; });
    if (j <= top && cells.lower(j) <= x) {
      cell.j = j;
    } else {
      list_write(messages, "Something is wrong: E out-range");
      cell.j = top;
    }
  }
  const double el = grid.emin_ex + cell.j * grid.estep, er = grid.emin_ex + (cell.j + 1) * grid.estep;
  cell.dl = std::abs(x - el);
  cell.dr = std::abs(er - x);
  if (cell.dl > grid.estep + 1e-15 || cell.dr > grid.estep + 1e-15)
    list_write(messages, "Something is wrong: distances > estep");
  return cell;
}

void interpolation(complex e, const ComplexView& gl, const ComplexView& gg, const EnergyGrid& grid,
                   const StoredGreens& stored, LineSink& messages, KernelWorkspace& ws) {
  const int n = gl.rows();
  if (gl.cols() != n || gg.rows() != n || gg.cols() != n)
    throw std::invalid_argument("interpolation: mismatched extents");
  const GridCell cell = interpolation_cell(e.real(), grid, messages);
  const ComplexView left_scratch = ws.scratch(Slot::left, n, n), right_scratch = ws.scratch(Slot::right, n, n);
  const auto combine = [&](const ComplexView& left, const ComplexView& right, const ComplexView& out) {
    for (int j = 1; j <= n; ++j) {
      const complex* l = left.col(j);
      const complex* r = right.col(j);
      complex* o = out.col(j);
      for (int i = 0; i < n; ++i) o[i] = (cell.dl * r[i] + cell.dr * l[i]) / grid.estep;
    }
  };
  // The lower neighbour is read before the upper one.
  const ComplexView less_left = stored.less(cell.j, left_scratch);
  combine(less_left, stored.less(cell.j + 1, right_scratch), gl);
  const ComplexView great_left = stored.great(cell.j, left_scratch);
  combine(great_left, stored.great(cell.j + 1, right_scratch), gg);
}

}  // namespace transport

/*
 * Builds, for each atom, the list of atoms and lattice images within a cut-off, and turns those
 * lists into pair blocks. The constructor widens the atoms' bounding box by the cut-off and
 * collects every atom and image inside it. It counting-sorts them into grid cells at least one
 * cut-off wide, then tests each atom only against the 27 cells around it. Each atom's hits are
 * sorted by atom and image into one flat array indexed by start_. of and images read that array,
 * and neighbour_blocks sums the blocks over one atom's group of images.
 */
#include "engine/hamiltonian/neighbour_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace engine {

using namespace cmn;

namespace {

// Relative widening of the cut-off in the search, so that rounding of the
// image positions never drops a pair that lies just inside it.
constexpr double search_widening = 1e-9;

struct Point {
  std::array<double, 3> p;
  Neighbour who;
};

// Component k of c1 a1 + c2 a2 + c3 a3, taking the lattice vectors as the rows of latvec.
double lattice_shift(const Box& cell, int c1, int c2, int c3, int k) {
  return c1 * cell.latvec(1, k) + c2 * cell.latvec(2, k) + c3 * cell.latvec(3, k);
}

// Cells of at least the cut-off's width over a box; points outside the box
// fall into the border cells.
class CellGrid {
 public:
  // There are floor(extent / rc) cells per axis, at least 1, so each cell is at least rc wide. An
  // infinite or non-positive rc gives a single cell per axis.
  CellGrid(const std::array<double, 3>& lo, const std::array<double, 3>& hi, double rc, std::size_t npoints) : lo_(lo) {
    for (int d = 0; d < 3; ++d) {
      const double extent = hi[d] - lo[d];
      const double cells = std::isfinite(rc) && rc > 0.0 ? std::floor(extent / rc) : 1.0;
      n_[d] = static_cast<int>(std::clamp(cells, 1.0, 1.0e6));
    }
    // A sparse structure in a wide box: fewer, wider cells.
    const double max_cells = 8.0 * static_cast<double>(npoints) + 64.0;
    // Halving the widest axis only makes cells wider, so the 27-cell search still covers rc. For
    // example, 10 points allow 144 cells, so a 20 x 20 x 20 grid shrinks until the product fits.
    while (double(n_[0]) * n_[1] * n_[2] > max_cells) {
      int* widest = std::max_element(n_, n_ + 3);
      *widest = std::max(1, *widest / 2);
    }
    for (int d = 0; d < 3; ++d) {
      const double extent = hi[d] - lo[d];
      // A zero extent falls back to width 1, which avoids dividing by zero. Every point then goes
      // to cell 0 on that axis.
      width_[d] = extent > 0.0 ? extent / n_[d] : 1.0;
    }
  }

  int count() const { return n_[0] * n_[1] * n_[2]; }
  int extent(int d) const { return n_[d]; }

  std::array<int, 3> cell_of(const std::array<double, 3>& p) const {
    std::array<int, 3> k;
    for (int d = 0; d < 3; ++d) {
      const double f = std::floor((p[d] - lo_[d]) / width_[d]);
      // Points outside [lo, hi] are clamped into the border cells instead of being dropped.
      k[d] = static_cast<int>(std::clamp(f, 0.0, double(n_[d] - 1)));
    }
    return k;
  }
  // The first axis varies fastest, matching the loop order of the cell scan in the constructor.
  int index(int k1, int k2, int k3) const { return k1 + n_[0] * (k2 + n_[1] * k3); }

 private:
  std::array<double, 3> lo_, width_;
  int n_[3];
};

std::array<double, 3> position(const Coordinates& x, int a) { return {x(1, a), x(2, a), x(3, a)}; }

// The atoms and, in a periodic cell, their images (within the image range)
// that lie inside the box [lo, hi].
std::vector<Point> points_in_box(int nn, const Coordinates& x, const Box& cell, const std::array<double, 3>& lo,
                                 const std::array<double, 3>& hi) {
  std::vector<Point> pts;
  pts.reserve(std::size_t(nn));
  // A cluster uses only c = (0, 0, 0), so each atom appears once at its own position.
  const int n1 = cell.periodic ? cell.nimage(1) : 0;
  const int n2 = cell.periodic ? cell.nimage(2) : 0;
  const int n3 = cell.periodic ? cell.nimage(3) : 0;
  for (int c1 = -n1; c1 <= n1; ++c1)
    for (int c2 = -n2; c2 <= n2; ++c2)
      for (int c3 = -n3; c3 <= n3; ++c3) {
        std::array<double, 3> shift;
        for (int k = 1; k <= 3; ++k) shift[k - 1] = lattice_shift(cell, c1, c2, c3, k);
        for (int b = 1; b <= nn; ++b) {
          // The image is subtracted, matching the sign convention of Neighbour.
          Point q{{x(1, b) - shift[0], x(2, b) - shift[1], x(3, b) - shift[2]}, {b, c1, c2, c3}};
          bool inside = true;
          for (int d = 0; d < 3; ++d) inside = inside && q.p[d] >= lo[d] && q.p[d] <= hi[d];
          if (inside) pts.push_back(q);
        }
      }
  return pts;
}

bool before(const Neighbour& u, const Neighbour& v) {
  if (u.atom != v.atom) return u.atom < v.atom;
  if (u.c1 != v.c1) return u.c1 < v.c1;
  if (u.c2 != v.c2) return u.c2 < v.c2;
  return u.c3 < v.c3;
}

}  // namespace

NeighbourList::NeighbourList(int nn, const Coordinates& x, const Box& cell, double rc) {
  // start_ always has nn + 1 entries, so of(a) gives empty spans for an empty structure.
  start_.assign(std::size_t(std::max(nn, 0)) + 1, 0);
  if (nn <= 0) return;

  const bool finite = std::isfinite(rc);
  // With an infinite rc, reach2 is infinite and every point within range passes the distance test.
  const double reach = finite ? rc * (1.0 + search_widening) : std::numeric_limits<double>::infinity();
  std::array<double, 3> lo = position(x, 1), hi = lo;
  for (int a = 2; a <= nn; ++a)
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], x(d + 1, a));
      hi[d] = std::max(hi[d], x(d + 1, a));
    }
  std::array<double, 3> box_lo = lo, box_hi = hi;
  for (int d = 0; d < 3; ++d) {
    box_lo[d] -= reach;
    box_hi[d] += reach;
  }
  const std::vector<Point> pts = points_in_box(nn, x, cell, box_lo, box_hi);

  // Counting sort of the points into the cells of the atoms' own box
  // widened by the cut-off.
  const CellGrid grid(finite ? box_lo : lo, finite ? box_hi : hi, reach, pts.size());
  std::vector<int> cell_start(std::size_t(grid.count()) + 1, 0);
  std::vector<int> cell_of_point(pts.size());
  for (std::size_t p = 0; p < pts.size(); ++p) {
    const auto k = grid.cell_of(pts[p].p);
    cell_of_point[p] = grid.index(k[0], k[1], k[2]);
    ++cell_start[std::size_t(cell_of_point[p]) + 1];
  }
  for (int c = 0; c < grid.count(); ++c) cell_start[std::size_t(c) + 1] += cell_start[std::size_t(c)];
  std::vector<int> in_cell(pts.size());
  {
    // These are per-cell write cursors, copied from the cell starts and then advanced as points
    // are placed.
    std::vector<int> fill(cell_start.begin(), cell_start.end() - 1);
    for (std::size_t p = 0; p < pts.size(); ++p) in_cell[std::size_t(fill[std::size_t(cell_of_point[p])]++)] = int(p);
  }

  const double reach2 = reach * reach;
  for (int a = 1; a <= nn; ++a) {
    const std::array<double, 3> xa = position(x, a);
    const auto k = grid.cell_of(xa);
    const std::size_t first = entries_.size();
    for (int k3 = std::max(0, k[2] - 1); k3 <= std::min(grid.extent(2) - 1, k[2] + 1); ++k3)
      for (int k2 = std::max(0, k[1] - 1); k2 <= std::min(grid.extent(1) - 1, k[1] + 1); ++k2)
        for (int k1 = std::max(0, k[0] - 1); k1 <= std::min(grid.extent(0) - 1, k[0] + 1); ++k1) {
          const int c = grid.index(k1, k2, k3);
          for (int q = cell_start[std::size_t(c)]; q < cell_start[std::size_t(c) + 1]; ++q) {
            const Point& pt = pts[std::size_t(in_cell[std::size_t(q)])];
            const double d0 = pt.p[0] - xa[0], d1 = pt.p[1] - xa[1], d2 = pt.p[2] - xa[2];
            // The comparison is strict, so with rc = 0 not even the atom itself is listed.
            if (d0 * d0 + d1 * d1 + d2 * d2 < reach2) entries_.push_back(pt.who);
          }
        }
    // Cells are visited in spatial order, so the sort restores the by-atom order that images() and
    // the assembly's grouping rely on. Each (atom, c) pair yields at most one point, so the keys
    // are unique.
    std::sort(entries_.begin() + std::ptrdiff_t(first), entries_.end(), before);
    start_[std::size_t(a)] = entries_.size();
  }
}

std::span<const Neighbour> NeighbourList::of(int a) const {
  // at() throws for an a outside 1..nn.
  const std::size_t b = start_.at(std::size_t(a) - 1), e = start_.at(std::size_t(a));
  return {entries_.data() + b, e - b};
}

std::span<const Neighbour> NeighbourList::images(int a, int b) const {
  const std::span<const Neighbour> all = of(a);
  // Comparing atoms only finds atom b's contiguous run of images, because the entries are sorted
  // by atom first.
  const auto [first, last] = std::equal_range(all.begin(), all.end(), Neighbour{b, 0, 0, 0},
                                              [](const Neighbour& u, const Neighbour& v) { return u.atom < v.atom; });
  return {first, last};
}

void neighbour_blocks(int i, int j, const Coordinates& x, std::span<const Neighbour> images, OrbitalBlock& au,
                      OrbitalBlock& bu) {
  // A cluster ignores the image list and calls slkmatrices directly.
  if (!tables::box.periodic) {
    slkmatrices(i, j, x, au, bu);
    return;
  }
  ImageBlockSum sum(i, j, x, au, bu);
  for (const Neighbour& c : images) sum.add(c.c1, c.c2, c.c3);
}

double largest_block_cutoff(int nn, const TypeTable& izp) {
  bool present[cap::max_types + 1] = {};
  for (int a = 1; a <= nn; ++a)
    if (izp(a) >= 1 && izp(a) <= cap::max_types) present[izp(a)] = true;
  double rc = 0.0;
  for (int ti = 1; ti <= cap::max_types; ++ti)
    for (int tj = 1; tj <= cap::max_types; ++tj)
      if (present[ti] && present[tj]) rc = std::max(rc, slk_cutoff(ti, tj));
  return rc;
}

}  // namespace engine

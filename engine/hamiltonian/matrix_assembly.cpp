#include "engine/hamiltonian/matrix_assembly.h"

#include <algorithm>

#include "common/parallel_loop.h"
#include "common/text/fixed_format.h"
#include "common/text/text_file.h"
#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

std::vector<int> orbital_offsets(int nn, const TypeTable& izp, const ShellCounts& lmax) {
  std::vector<int> ind(std::size_t(nn) + 1, 0);
  for (int i = 1; i <= nn; ++i) {
    const int l = lmax(izp(i));
    ind[std::size_t(i)] = ind[std::size_t(i) - 1] + l * l;
  }
  return ind;
}

void write_ind_dat(int nn, std::span<const int> ind) {
  static const Layout title("(A)");
  static const Layout count("(A,I8)");
  static const Layout atom("(I5,I3,I5)");
  TextFile& f = TextFile::open("IND.DAT");
  f.rewind();
  fmt_write(f, title, "# atomic basis");
  fmt_write(f, count, "# number of atoms: ", nn);
  for (int i = 1; i <= nn; ++i)
    fmt_write(f, atom, i, ind[std::size_t(i)] - ind[std::size_t(i) - 1], ind[std::size_t(i) - 1]);
  f.close();
}

void assemble_hamiltonian(int nn, const Coordinates& x, std::span<const int> ind, const NeighbourList& near,
                          Mat<double>& hmat, Mat<double>& smat, int threads) {
  const int ndim = ind[std::size_t(nn)];
  if (hmat.rows() != ndim || hmat.cols() != ndim) hmat.resize(ndim, ndim);
  if (smat.rows() != ndim || smat.cols() != ndim) smat.resize(ndim, ndim);
  // First the columns of every atom are cleared, then the blocks written:
  // the block of a pair (i, j), j <= i, is written by the item of atom i
  // alone, into rows of i and columns of j and the mirror place, so the
  // items of the second loop write disjoint elements.
  parallel_for(nn, threads, [&](int i, int) {
    const std::size_t first = std::size_t(ind[std::size_t(i) - 1]) * std::size_t(ndim);
    const std::size_t last = std::size_t(ind[std::size_t(i)]) * std::size_t(ndim);
    std::fill(hmat.data() + first, hmat.data() + last, 0.0);
    std::fill(smat.data() + first, smat.data() + last, 0.0);
  });
  parallel_for(nn, threads, [&](int i, int) {
    OrbitalBlock au, bu;
    const int oi = ind[std::size_t(i) - 1], ni = ind[std::size_t(i)] - oi;
    const std::span<const Neighbour> partners = near.of(i);
    // The entries come by atom, so every partner j <= i is met once, with
    // all its images in a row.
    for (std::size_t e = 0; e < partners.size();) {
      const int j = partners[e].atom;
      std::size_t end = e;
      while (end < partners.size() && partners[end].atom == j) ++end;
      if (j <= i) {
        neighbour_blocks(i, j, x, partners.subspan(e, end - e), au, bu);
        const int oj = ind[std::size_t(j) - 1], nj = ind[std::size_t(j)] - oj;
        for (int n = 1; n <= nj; ++n)
          for (int m = 1; m <= ni; ++m) {
            hmat(oi + m, oj + n) = au(m, n);
            hmat(oj + n, oi + m) = au(m, n);
            smat(oi + m, oj + n) = bu(m, n);
            smat(oj + n, oi + m) = bu(m, n);
          }
      }
      e = end;
    }
  });
}

}  // namespace engine

/*
 * Computes each atom's share of the energy and writes it to ATM.DAT in eV. electronic_energy sums
 * the occupation-weighted band energy over the atom's orbital rows. repulsive_energy takes half of
 * the atom's pair repulsions over the periodic images. atomenerg adds the charge term under scf,
 * then writes a header and one line per atom.
 */
#include "engine/atom_energies.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "common/span_entry.h"
#include "common/text/fixed_format.h"
#include "common/text/text_file.h"
#include "engine/forces/repulsion.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

// Band energy of the orbitals of atom c: sum over the first ns states of
// occ(t) sum_{mu in c, nu} evec(mu, t) evec(nu, t) H(mu, nu).
double electronic_energy(int c, int ns, std::span<const int> ind, const Mat<double>& hamil, const Mat<double>& evec,
                         std::span<const double> occ) {
  // Atom c owns orbitals entry(ind, c)+1 through entry(ind, c+1), and ndim is the last offset.
  // With offsets 0, 4, 8, atom 2 owns orbitals 5..8 of 8.
  const int first = entry(ind, c) + 1, last = entry(ind, c + 1), ndim = entry(ind, static_cast<int>(ind.size()));
  double e = 0.0;
  for (int t = 1; t <= ns; ++t) {
    double s = 0.0;
    for (int mu = first; mu <= last; ++mu)
      for (int nu = 1; nu <= ndim; ++nu) s += evec(mu, t) * evec(nu, t) * hamil(mu, nu);
    e += entry(occ, t) * s;
  }
  return e;
}

// Half the repulsion of atom c with every atom and image.
double repulsive_energy(int c, int nn, const TypeTable& izp, const Coordinates& x, bool periodic, const Lattice& latvec,
                        const FArray<int, 3>& nimage) {
  double e = 0.0;
  // Without periodicity every range collapses to image (0,0,0). With nimage (2,2,2), each pair is
  // summed over 5x5x5 = 125 images.
  const int n1 = periodic ? nimage(1) : 0, n2 = periodic ? nimage(2) : 0, n3 = periodic ? nimage(3) : 0;
  for (int g = 1; g <= nn; ++g) {
    const std::array<double, 3> r = {x(1, c) - x(1, g), x(2, c) - x(2, g), x(3, c) - x(3, g)};
    for (int i = -n1; i <= n1; ++i)
      for (int j = -n2; j <= n2; ++j)
        for (int k = -n3; k <= n3; ++k) {
          std::array<double, 3> d;
          // Image (i, j, k) moves atom g by i, j and k times the lattice vectors held in the rows
          // of latvec.
          for (int a = 1; a <= 3; ++a) d[a - 1] = r[a - 1] - (i * latvec(1, a) + j * latvec(2, a) + k * latvec(3, a));
          e += repen(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), izp(c), izp(g));
        }
  }
  // Halving splits each pair's repulsion between its two atoms, so the per-atom parts add up to
  // the total.
  return 0.5 * e;
}

}  // namespace

void atomenerg(int nn, int ns, std::span<const int> ind, const TypeTable& izp, const AtomValues& shift,
               const AtomValues& dq, const Coordinates& x, const Mat<double>& hamil, const Mat<double>& evec,
               std::span<const double> occ, bool scf, bool periodic, const Lattice& latvec,
               const FArray<int, 3>& nimage) {
  static const Layout text("(A)");
  static const Layout count("(A,TR2,I4)");
  static const Layout atom("(TR2,I4,3(1X,F12.6))");
  // ind[0..nn]; entry(ind0, i + 1) = ind(i).
  if (nn < 0 || ind.size() < static_cast<std::size_t>(nn) + 1) throw std::out_of_range("orbital offsets too short");
  const std::span<const int> ind0 = ind.first(static_cast<std::size_t>(nn) + 1);
  TextFile& f = TextFile::open("ATM.DAT");
  // Rewinding makes the first write truncate from the start, so a file still open from an earlier
  // call is rewritten rather than extended.
  f.rewind();
  fmt_write(f, text, "#ENERGY CONTRIBUTION OF THE ATOMS(total, electronic, repulsive)");
  fmt_write(f, text, "#ENERGY PER ATOM [eV]");
  fmt_write(f, text, "#ATOM No.");
  fmt_write(f, count, "#", nn);
  fmt_write(f, count, "#", nn);
  for (int c = 1; c <= nn; ++c) {
    double eel = electronic_energy(c, ns, ind0, hamil, evec, occ);
    if (scf) eel += 0.5 * dq(c) * shift(c);
    const double erep = repulsive_energy(c, nn, izp, x, periodic, latvec, nimage);
    fmt_write(f, atom, c, (eel + erep) * ev_per_hartree_2116_single, eel * ev_per_hartree_2116_single,
              erep * ev_per_hartree_2116_single);
  }
  // Closing renames the rewrite into place, and only then does the new ATM.DAT replace the old
  // one.
  f.close();
}

}  // namespace engine

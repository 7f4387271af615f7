#include "engine/band_gradient.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/lapack.h"
#include "common/parallel_loop.h"
#include "engine/occupations.h"

namespace engine {

using namespace cmn;

namespace {

constexpr int panel = 128;  // columns of the densities formed per matrix product

// Factors of the central differences: 100 (X+ - X-) is twice dX/dx for the
// step 0.01, the factor two counting both off-diagonal blocks of the pair.
constexpr double twice_inverse_step = 100.0;
constexpr double half = 0.5;

// Element (a, b) of a block, both counted from 1.
inline double at(const OrbitalBlock& m, int a, int b) { return m.data()[(a - 1) + 9 * (b - 1)]; }

// Adds the terms of the pair (j, i) for the displacement along direction d
// of atom i to g: block rows are the slots of atom j, columns those of i.
struct PairTerms {
  const double* dens;  // sfac, leading dimension ld
  int ld;
  bool scf;

  double add(double g, int oi, int ni, int oj, int nj, double shift_sum, const OrbitalBlock& hp, const OrbitalBlock& sp,
             const OrbitalBlock& hm, const OrbitalBlock& sm) const {
    for (int a = 1; a <= ni; ++a) {
      const int mu = oi + a;
      for (int b = 1; b <= nj; ++b) {
        const int nu = oj + b;
        const int hi = std::max(mu, nu), lo = std::min(mu, nu);
        const double p = dens[(hi - 1) + std::size_t(ld) * (lo - 1)];
        const double w = dens[(lo - 1) + std::size_t(ld) * (hi - 1)];
        const double dh = at(hp, b, a) - at(hm, b, a);
        const double ds = at(sp, b, a) - at(sm, b, a);
        g += twice_inverse_step * dh * p;
        g += -twice_inverse_step * ds * w;
        if (scf) g += -twice_inverse_step * ds * half * (-shift_sum) * p;
      }
    }
    return g;
  }
};

}  // namespace

void density_matrices(int ndim, const Mat<double>& evec, std::span<const double> ev, std::span<const double> occ,
                      double occtol, Mat<double>& sfac) {
  if (sfac.rows() != ndim || sfac.cols() != ndim) sfac.resize(ndim, ndim);
  sfac.fill(0.0);
  const int nocc = ndim >= 1 && occ[0] >= occtol ? occupied_levels(ndim, occ, occtol) : 0;
  if (nocc == 0) return;
  // The occupied eigenvectors weighted by occ_k and by e_k occ_k.
  Mat<double> cp(ndim, nocc), cw(ndim, nocc);
  for (int k = 1; k <= nocc; ++k) {
    const double o = occ[std::size_t(k) - 1], eo = ev[std::size_t(k) - 1] * o;
    const double* c = evec.col(k);
    double* p = cp.col(k);
    double* w = cw.col(k);
    for (int mu = 0; mu < ndim; ++mu) {
      p[mu] = o * c[mu];
      w[mu] = eo * c[mu];
    }
  }
  // Panels of columns nu: P below the diagonal, W above it.
  std::vector<double> tmp(std::size_t(ndim) * std::size_t(std::min(panel, ndim)));
  for (int j0 = 1; j0 <= ndim; j0 += panel) {
    const int width = std::min(panel, ndim - j0 + 1);
    const int below = ndim - j0 + 1;  // rows j0..ndim
    lapack::dgemm('N', 'T', below, width, nocc, 1.0, cp.data() + (j0 - 1), ndim, evec.data() + (j0 - 1), ndim, 0.0,
                  tmp.data(), below);
    for (int c = 0; c < width; ++c) {
      double* col = sfac.col(j0 + c);
      for (int mu = j0 + c + 1; mu <= ndim; ++mu) col[mu - 1] = tmp[std::size_t(mu - j0) + std::size_t(below) * c];
    }
    const int above = j0 + width - 2;  // rows 1..j0+width-2
    if (above < 1) continue;
    lapack::dgemm('N', 'T', above, width, nocc, 1.0, cw.data(), ndim, evec.data() + (j0 - 1), ndim, 0.0, tmp.data(),
                  above);
    for (int c = 0; c < width; ++c) {
      double* col = sfac.col(j0 + c);
      for (int mu = 1; mu < j0 + c; ++mu) col[mu - 1] = tmp[std::size_t(mu - 1) + std::size_t(above) * c];
    }
  }
  double* v = sfac.data();
  for (std::size_t e = 0; e < std::size_t(ndim) * std::size_t(ndim); ++e)
    if (std::abs(v[e]) < occtol) v[e] = 0.0;
}

void usualgrd(int nn, int nmove, std::span<const int> ind, bool scf, const Coordinates& x, std::span<const double> ev,
              const Mat<double>& evec, Mat<double>& sfac, std::span<const double> occ, const AtomValues& shift,
              double occtol, const NeighbourList& near, Coordinates& hgrad, int threads) {
  for (int i = 1; i <= nn; ++i)
    for (int d = 1; d <= 3; ++d) hgrad(d, i) = 0.0;
  const int ndim = ind[std::size_t(nn)];
  density_matrices(ndim, evec, ev, occ, occtol, sfac);

  // One atom per item: its gradient is summed by one thread alone, over its
  // partners in the order of the list, the same whatever the threads.
  const PairTerms terms{sfac.data(), ndim, scf};
  parallel_for(std::min(nmove, nn), threads, [&](int i, int) {
    Coordinates xd = x;  // displaced coordinates
    OrbitalBlock hp, sp, hm, sm;
    double g[3] = {0.0, 0.0, 0.0};
    const int oi = ind[std::size_t(i) - 1], ni = ind[std::size_t(i)] - oi;
    const std::span<const Neighbour> partners = near.of(i);
    for (std::size_t e = 0; e < partners.size();) {
      const int j = partners[e].atom;
      while (e < partners.size() && partners[e].atom == j) ++e;
      if (j == i) continue;  // an atom with itself and its own images
      const std::span<const Neighbour> images = near.images(j, i);
      const int oj = ind[std::size_t(j) - 1], nj = ind[std::size_t(j)] - oj;
      const double shift_sum = shift(i) + shift(j);
      for (int d = 1; d <= 3; ++d) {
        const double saved = xd(d, i);
        xd(d, i) = saved + gradient_step;
        neighbour_blocks(j, i, xd, images, hp, sp);
        xd(d, i) = saved - gradient_step;
        neighbour_blocks(j, i, xd, images, hm, sm);
        xd(d, i) = saved;
        g[d - 1] = terms.add(g[d - 1], oi, ni, oj, nj, shift_sum, hp, sp, hm, sm);
      }
    }
    for (int d = 1; d <= 3; ++d) hgrad(d, i) = g[d - 1];
  });
}

}  // namespace engine

#include "engine/forces/band_gradient.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/lapack.h"
#include "common/parallel_loop.h"
#include "engine/scc/occupations.h"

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

void density_matrices(int ndim, const OccupiedLevels& levels, Mat<double>& sfac, int threads) {
  const Mat<double>& evec = levels.evec;
  const std::span<const double> ev = levels.ev, occ = levels.occ;
  const double occtol = levels.occtol;
  if (sfac.rows() != ndim || sfac.cols() != ndim) sfac.resize(ndim, ndim);
  const int nocc = ndim >= 1 && occ[0] >= occtol ? occupied_levels(ndim, occ, occtol) : 0;
  if (nocc == 0) {
    sfac.fill(0.0);
    return;
  }
  // The occupied eigenvectors weighted by occ_k and by e_k occ_k, one level
  // per item (every element is written there).
  const std::size_t size = std::size_t(ndim) * std::size_t(nocc);
  const auto cp = std::make_unique_for_overwrite<double[]>(size), cw = std::make_unique_for_overwrite<double[]>(size);
  parallel_for(nocc, threads, [&](int k, int) {
    const double o = occ[std::size_t(k) - 1], eo = ev[std::size_t(k) - 1] * o;
    const double* c = evec.col(k);
    double* p = cp.get() + std::size_t(k - 1) * std::size_t(ndim);
    double* w = cw.get() + std::size_t(k - 1) * std::size_t(ndim);
    for (int mu = 0; mu < ndim; ++mu) {
      p[mu] = o * c[mu];
      w[mu] = eo * c[mu];
    }
  });
  // Panels of columns nu, formed with BLAS on its own threads: P from the
  // panel's diagonal down and W above the panel's diagonal block, straight
  // into place; W within that block goes through tmp, its upper triangle
  // over the P there.
  std::vector<double> tmp(std::size_t(std::min(panel, ndim)) * std::size_t(std::min(panel, ndim)));
  for (int j0 = 1; j0 <= ndim; j0 += panel) {
    const int width = std::min(panel, ndim - j0 + 1);
    const double* c = evec.data() + (j0 - 1);
    lapack::dgemm('N', 'T', ndim - j0 + 1, width, nocc, 1.0, cp.get() + (j0 - 1), ndim, c, ndim, 0.0,
                  sfac.col(j0) + (j0 - 1), ndim);
    if (j0 > 1) lapack::dgemm('N', 'T', j0 - 1, width, nocc, 1.0, cw.get(), ndim, c, ndim, 0.0, sfac.col(j0), ndim);
    lapack::dgemm('N', 'T', width, width, nocc, 1.0, cw.get() + (j0 - 1), ndim, c, ndim, 0.0, tmp.data(), width);
    for (int b = 1; b < width; ++b)
      for (int a = 0; a < b; ++a) sfac(j0 + a, j0 + b) = tmp[std::size_t(a) + std::size_t(width) * std::size_t(b)];
  }
  // The diagonal is 0, and so is every element below occtol in magnitude.
  parallel_for(ndim, threads, [&](int nu, int) {
    double* col = sfac.col(nu);
    col[nu - 1] = 0.0;
    for (int mu = 0; mu < ndim; ++mu)
      if (std::abs(col[mu]) < occtol) col[mu] = 0.0;
  });
}

void usualgrd(int nn, int nmove, std::span<const int> ind, bool scf, const Coordinates& x, const OccupiedLevels& levels,
              const AtomValues& shift, const NeighbourList& near, Mat<double>& sfac, Coordinates& hgrad, int threads) {
  for (int i = 1; i <= nn; ++i)
    for (int d = 1; d <= 3; ++d) hgrad(d, i) = 0.0;
  const int ndim = ind[std::size_t(nn)];
  density_matrices(ndim, levels, sfac, threads);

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

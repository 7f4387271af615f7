/*
 * Builds the charge-interaction data of a structure: the lower triangle of the gamma matrix, the
 * strict-lower-triangle derivatives, the per-atom Hamiltonian shift and the gradient. A cluster
 * uses the pair function directly, while a periodic cell hands the whole matrix to an Ewald
 * lattice sum. `hamilshift` builds the matrix only on iteration 1 and reuses it later, so callers
 * must keep `gammamat` between iterations. `gammagrad` fills the derivative work matrices before
 * contracting them with the charge differences. `putindex` spreads per-atom data over shell
 * entries.
 */
#include "engine/electrostatics/gamma.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/parallel_loop.h"
#include "common/span_entry.h"
#include "engine/electrostatics/ewald.h"
#include "engine/electrostatics/lattice_pair_sums.h"
#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

// Coordinates are indexed (component, atom) from 1; the result is x_a - x_b.
Vec3 difference(const Coordinates& x, int a, int b) {
  return {x(1, a) - x(1, b), x(2, a) - x(2, b), x(3, a) - x(3, b)};
}
double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double hubbard(const TypeValues& uhubb, const TypeTable& izp, int i) { return uhubb(izp(i)); }

void set_charge_differences(int nn, const TypeTable& izp, const AtomValues& qmat, const TypeValues& qzero,
                            AtomValues& dq) {
  for (int i = 1; i <= nn; ++i) dq(i) = qmat(i) - qzero(izp(i));
}

}  // namespace

// ---------------------------------------------------------------- matrices

void gammamatrix(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                 const TypeValues& uhubb, PairMatrix& gammamat) {
  // Lower triangle, diagonal included: the diagonal has r = 0 and takes the pair function's
  // on-site limit.
  if (!periodic) {
    for (int i = 1; i <= nn; ++i)
      for (int k = 1; k <= i; ++k)
        gammamat(i, k) = gam12(length(difference(x, i, k)), hubbard(uhubb, izp, i), hubbard(uhubb, izp, k));
    return;
  }
  // The cell alone fixes the reciprocal basis, volume and splitting
  // parameter: prepared once for all pairs.
  EwaldCell cell(latvec);
  LatticePairSums(cell, ewald_const::gamma_tol).gamma(nn, x, izp, uhubb, gammamat);
}

void gammamatrix1(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                  const TypeValues& uhubb, PairMatrix& derivx, PairMatrix& derivy, PairMatrix& derivz, int kmax) {
  auto store = [&](int i, int k, const Vec3& d) {
    derivx(i, k) = d[0];
    derivy(i, k) = d[1];
    derivz(i, k) = d[2];
  };
  if (!periodic) {
    for (int i = 2; i <= nn; ++i) {
      // Row i gets columns k < i, capped at kmax. With r = x_k - x_i and g1 = (1/r) d gamma/dr, g1
      // * r is d gamma_ik / d x_k.
      for (int k = 1; k <= std::min(i - 1, kmax); ++k) {
        const Vec3 r = difference(x, k, i);
        const double g1 = gam121(length(r), hubbard(uhubb, izp, k), hubbard(uhubb, izp, i));
        store(i, k, {g1 * r[0], g1 * r[1], g1 * r[2]});
      }
    }
    return;
  }
  EwaldCell cell(latvec);
  LatticePairSums(cell, ewald_const::gamma_tol).gradient(nn, x, izp, uhubb, kmax, derivx, derivy, derivz);
}

void hamilshift(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                const TypeValues& uhubb, const AtomValues& qmat, const TypeValues& qzero, int niter,
                PairMatrix& gammamat, AtomValues& dq, AtomValues& shift) {
  // Any later iteration reads the matrix left from the first call, so gammamat must not be
  // overwritten between calls.
  if (niter == 1) gammamatrix(nn, x, izp, latvec, periodic, uhubb, gammamat);
  set_charge_differences(nn, izp, qmat, qzero, dq);
  for (int i = 1; i <= nn; ++i) {
    double s = 0.0;
    for (int j = 1; j <= i; ++j) s += gammamat(i, j) * dq(j);
    // Only k <= i is stored, so the upper half is read through symmetry as gammamat(j, i).
    for (int j = i + 1; j <= nn; ++j) s += gammamat(j, i) * dq(j);
    shift(i) = s;
  }
}

void gammagrad(int nn, int nmove, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
               const TypeValues& uhubb, const AtomValues& qmat, const TypeValues& qzero, PairMatrix& derivx,
               PairMatrix& derivy, PairMatrix& derivz, AtomValues& dq, Coordinates& hgrad) {
  // Zeroed for every atom so that atoms beyond nmove end with a zero gradient.
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) hgrad(c, i) = 0.0;
  // Only pairs with a moveable atom enter the gradient; the moveable atoms
  // come first, so those are the pairs (i, k) with k <= nmove.
  gammamatrix1(nn, x, izp, latvec, periodic, uhubb, derivx, derivy, derivz, nmove);
  set_charge_differences(nn, izp, qmat, qzero, dq);
  const PairMatrix* deriv[3] = {&derivx, &derivy, &derivz};
  // One moveable atom per item, its sums in the same order on any thread.
  parallel_for(std::min(nmove, nn), available_threads(), [&](int i, int) {
    for (int c = 1; c <= 3; ++c) {
      const PairMatrix& d = *deriv[c - 1];
      double t = 0.0;
      for (int j = 1; j <= nn; ++j) {
        // d(j, i) with j > i is d gamma_ji / d x_i directly. d(i, j) with j < i is the derivative
        // by x_j, and gamma depends on x_i - x_j, so it enters negated. Both are filled because i
        // and j stay <= nmove.
        const double dij = j > i ? d(j, i) : (j == i ? 0.0 : -d(i, j));
        t += dij * dq(j);
      }
      hgrad(c, i) = dq(i) * t;
    }
  });
}

// ---------------------------------------------------------------- auxiliaries

void putindex(int n, std::span<const double> shellvalue, const ShellTypeTable& reference, const ShellTypeTable& value,
              const Coordinates& x, const TypeTable& izp, std::span<const int> offset,
              const FArray<int, cap::max_types>& nshell, ShellEntries& out) {
  int last = 0;
  // The highest entry index sizes the arrays. For example, offsets 0 and 2 with 2 and 3 shells
  // give last = max(0+2, 2+3) = 5.
  for (int i = 1; i <= n; ++i) last = std::max(last, entry(offset, i) + nshell(izp(i)));
  out.count = 0;
  // At least one column is kept, so the matrix is never empty when no atom has shells.
  out.position.resize(3, std::max(last, 1));
  out.value.assign(static_cast<std::size_t>(last), 0.0);
  out.relative.assign(static_cast<std::size_t>(last), 0.0);
  for (int i = 1; i <= n; ++i) {
    const int t = izp(i);
    for (int k = 1; k <= nshell(t); ++k) {
      const int m = entry(offset, i) + k;
      for (int c = 1; c <= 3; ++c) out.position(c, m) = x(c, i);
      entry(std::span<double>(out.value), m) = value(k, t);
      // Each entry's own value minus its type's reference for that shell.
      entry(std::span<double>(out.relative), m) = entry(shellvalue, m) - reference(k, t);
      ++out.count;
    }
  }
}

}  // namespace engine

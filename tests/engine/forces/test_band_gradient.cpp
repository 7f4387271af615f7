// The band-structure gradient: its densities, its agreement with the
// derivative of the band energy, and the restriction of its pair loops to
// the neighbour list (which must change nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/dense_matrix.h"
#include "engine/forces/band_gradient.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/scc/charge_loop.h"
#include "engine/scc/occupations.h"
#include "engine/test_eglcao_setup.h"

using namespace cmn;
using namespace engine;

using namespace eglcao_test;

namespace {

const double inf = std::numeric_limits<double>::infinity();

class BandGradient : public ::testing::Test {
 protected:
  void SetUp() override {
    load_tables();
    tables::setup::box.periodic = false;
  }
  GlobalTablesGuard guard_;
};

// A made-up set of levels: coefficients with both signs, ascending
// energies, and occupations whose sums stop at the first empty level.
struct Levels {
  int ndim;
  Mat<double> evec;
  std::vector<double> ev, occ;
  explicit Levels(int n, std::vector<double> occupations) : ndim(n), evec(n, n), occ(std::move(occupations)) {
    for (int k = 1; k <= n; ++k) {
      ev.push_back(-0.9 + 0.17 * k);
      for (int mu = 1; mu <= n; ++mu) evec(mu, k) = std::sin(0.7 * mu * k + 0.3 * mu - 0.2 * k);
    }
  }
  OccupiedLevels occupied(double occtol) const { return {evec, ev, occ, occtol}; }
};

TEST_F(BandGradient, DensitiesFollowTheirDefinition) {
  // Level 4 is below occtol, so level 5 does not count although occupied.
  const double occtol = 1e-12;
  const Levels s(7, {2.0, 2.0, 1.5, 1e-13, 0.7, 0.0, 0.0});
  Mat<double> sfac;
  density_matrices(s.ndim, s.occupied(occtol), sfac);
  for (int nu = 1; nu <= s.ndim; ++nu)
    for (int mu = 1; mu <= s.ndim; ++mu) {
      double p = 0.0, w = 0.0;
      for (int k = 1; k <= 3; ++k) {
        p += s.occ[k - 1] * s.evec(mu, k) * s.evec(nu, k);
        w += s.ev[k - 1] * s.occ[k - 1] * s.evec(mu, k) * s.evec(nu, k);
      }
      const double expected = mu > nu ? p : (mu < nu ? w : 0.0);
      EXPECT_NEAR(sfac(mu, nu), expected, 1e-14) << mu << "," << nu;
    }

  // Entries smaller in magnitude than occtol are exactly 0, the others
  // keep their value.
  const double coarse = 0.3;
  density_matrices(s.ndim, s.occupied(coarse), sfac);
  int dropped = 0, kept = 0;
  for (int nu = 1; nu <= s.ndim; ++nu)
    for (int mu = 1; mu <= s.ndim; ++mu) {
      if (mu == nu) continue;
      double v = 0.0;
      for (int k = 1; k <= 3; ++k) {
        const double c = s.occ[k - 1] * s.evec(mu, k) * s.evec(nu, k);
        v += mu > nu ? c : s.ev[k - 1] * c;
      }
      if (std::abs(std::abs(v) - coarse) < 1e-9) continue;  // too close to call
      if (std::abs(v) < coarse) {
        EXPECT_EQ(sfac(mu, nu), 0.0) << mu << "," << nu;
        ++dropped;
      } else {
        EXPECT_NEAR(sfac(mu, nu), v, 1e-14) << mu << "," << nu;
        ++kept;
      }
    }
  EXPECT_GT(dropped, 0);
  EXPECT_GT(kept, 0);

  // No occupied first level: both densities vanish.
  const Levels empty(5, {1e-13, 2.0, 2.0, 0.0, 0.0});
  density_matrices(empty.ndim, empty.occupied(occtol), sfac);
  for (int nu = 1; nu <= 5; ++nu)
    for (int mu = 1; mu <= 5; ++mu) EXPECT_EQ(sfac(mu, nu), 0.0);
}

// An order of several panels of columns, the last one partial, into a
// matrix that holds an earlier content: every element is formed (none of
// the earlier content shows), the densities follow their definition, and
// they are the same bits on one thread and on several.
TEST_F(BandGradient, DensitiesOfALargeOrder) {
  const int n = 300;
  std::vector<double> occupations(n, 0.0);
  for (int k = 0; k < 170; ++k) occupations[std::size_t(k)] = k < 160 ? 2.0 : 0.4;
  const Levels s(n, occupations);
  Mat<double> serial(n, n), parallel(n, n);
  serial.fill(std::numeric_limits<double>::quiet_NaN());
  parallel.fill(std::numeric_limits<double>::quiet_NaN());
  density_matrices(s.ndim, s.occupied(1e-12), serial, 1);
  density_matrices(s.ndim, s.occupied(1e-12), parallel, 3);
  int differing = 0;
  for (int nu = 1; nu <= n; ++nu)
    for (int mu = 1; mu <= n; ++mu) {
      differing += !(serial(mu, nu) == parallel(mu, nu));
      double v = 0.0, size = 0.0;
      for (int k = 1; k <= 170; ++k) {
        const double c = s.occ[k - 1] * s.evec(mu, k) * s.evec(nu, k) * (mu > nu ? 1.0 : s.ev[k - 1]);
        v += c;
        size += std::abs(c);
      }
      if (mu == nu) v = 0.0;
      ASSERT_NEAR(serial(mu, nu), v, 1e-13 * size) << mu << "," << nu;
    }
  EXPECT_EQ(differing, 0);
}

// The band energy sum occ_k e_k of H0 + the fixed shift, and its levels.
struct BandState {
  std::vector<int> ind;
  ElectronicState st;
  double energy = 0.0;
  explicit BandState(int ndim) : st(ndim) {}
  OccupiedLevels occupied() const { return {st.evec, st.ev, st.occ, st.occtol}; }
};

BandState band_state(int nn, const Coordinates& x, const AtomValues& shift) {
  const std::vector<int> ind = orbital_offsets(nn, tables::setup::izp.izp, tables::setup::lmax.lmax);
  const int ndim = ind[std::size_t(nn)];
  BandState b(ndim);
  b.ind = ind;
  Mat<double> h, s;
  assemble_hamiltonian(nn, x, ind, NeighbourList(nn, x, tables::setup::box, inf), h, s);
  add_charge_shift(nn, ind, shift, s, h, ShiftedBlocks::lower);
  int ier = 0;
  ewevge(ndim, ndim, ndim, h.data(), s.data(), b.st.ev.data(), b.st.evwork.data(), 1, -1, ier);
  EXPECT_EQ(ier, 0);
  b.st.evec = h;
  b.st.occtol = 4.0 * tables::setup::machine.macheps;
  StringSink out;
  fermi(tables::setup::izp.nel, 0.0, ndim, b.st.ev, b.st.occtol, b.st.occ, b.st.efermi, out);
  for (int k = 0; k < ndim; ++k) b.energy += b.st.occ[std::size_t(k)] * b.st.ev[std::size_t(k)];
  return b;
}

// At fixed occupations and fixed shift the gradient is the derivative of
// the band energy (Hellmann-Feynman with the overlap's Pulay term, plus
// the shift term), checked against central differences of the energy.
TEST_F(BandGradient, IsTheDerivativeOfTheBandEnergy) {
  const Structure mol = molecule();
  const int nn = mol.nn();
  struct Case {
    const char* name;
    bool scf;
    bool shifted;
  };
  for (const Case c : {Case{"bare Hamiltonian", false, false}, Case{"with a charge shift", true, true}}) {
    SCOPED_TRACE(c.name);
    Coordinates x = install(mol, nn);
    AtomValues shift;
    if (c.shifted)
      for (int a = 1; a <= nn; ++a) shift(a) = 0.05 * std::cos(1.7 * a);
    BandState b = band_state(nn, x, shift);
    // A closed shell: every level is full or empty.
    for (double o : b.st.occ) EXPECT_TRUE(o == 0.0 || o == 2.0);

    Coordinates hgrad;
    const NeighbourList near(nn, x, tables::setup::box, inf);
    usualgrd(nn, nn, b.ind, c.scf, x, b.occupied(), shift, near, b.st.sfac, hgrad, 1);
    const double h = 1e-4;
    for (int a = 1; a <= nn; ++a)
      for (int d = 1; d <= 3; ++d) {
        const double saved = x(d, a);
        x(d, a) = saved + h;
        const double ep = band_state(nn, x, shift).energy;
        x(d, a) = saved - h;
        const double em = band_state(nn, x, shift).energy;
        x(d, a) = saved;
        EXPECT_NEAR(hgrad(d, a), (ep - em) / (2.0 * h), 2e-6) << "atom " << a << " direction " << d;
      }
  }
}

// Without self-consistency the shift does not enter the gradient.
TEST_F(BandGradient, ShiftCountsOnlyWithSelfConsistency) {
  const Structure mol = molecule();
  const int nn = mol.nn();
  const Coordinates x = install(mol, nn);
  AtomValues zero, shift;
  for (int a = 1; a <= nn; ++a) shift(a) = 0.1 * a;
  BandState b = band_state(nn, x, zero);
  const NeighbourList near(nn, x, tables::setup::box, inf);
  Coordinates g0, g1, g2;
  usualgrd(nn, nn, b.ind, false, x, b.occupied(), zero, near, b.st.sfac, g0, 1);
  usualgrd(nn, nn, b.ind, false, x, b.occupied(), shift, near, b.st.sfac, g1, 1);
  usualgrd(nn, nn, b.ind, true, x, b.occupied(), shift, near, b.st.sfac, g2, 1);
  double changed = 0.0;
  for (int a = 1; a <= nn; ++a)
    for (int d = 1; d <= 3; ++d) {
      EXPECT_EQ(g1(d, a), g0(d, a));
      changed = std::max(changed, std::abs(g2(d, a) - g0(d, a)));
    }
  EXPECT_GT(changed, 1e-3);
}

// The pair loops as the algorithm states them, over every moveable atom i,
// every other atom j and every direction, with the blocks of the pair
// (j, i) from slkmatrices (every image of a periodic cell) and the
// densities of sfac.
void plain_pair_loops(int nn, int nmove, const std::vector<int>& ind, bool scf, Coordinates x, const Mat<double>& sfac,
                      const AtomValues& shift, Coordinates& hgrad) {
  for (int i = 1; i <= nn; ++i)
    for (int d = 1; d <= 3; ++d) hgrad(d, i) = 0.0;
  OrbitalBlock hp, sp, hm, sm;
  for (int i = 1; i <= nmove; ++i)
    for (int j = 1; j <= nn; ++j) {
      if (j == i) continue;
      const int oi = ind[std::size_t(i) - 1], oj = ind[std::size_t(j) - 1];
      const int ni = ind[std::size_t(i)] - oi, nj = ind[std::size_t(j)] - oj;
      for (int d = 1; d <= 3; ++d) {
        const double saved = x(d, i);
        x(d, i) = saved + 0.01;
        slkmatrices(j, i, x, hp, sp);
        x(d, i) = saved - 0.01;
        slkmatrices(j, i, x, hm, sm);
        x(d, i) = saved;
        for (int a = 1; a <= ni; ++a)
          for (int b = 1; b <= nj; ++b) {
            const int mu = oi + a, nu = oj + b;
            const double p = sfac(std::max(mu, nu), std::min(mu, nu));
            const double w = sfac(std::min(mu, nu), std::max(mu, nu));
            hgrad(d, i) = hgrad(d, i) + 100.0 * (hp(b, a) - hm(b, a)) * p;
            hgrad(d, i) = hgrad(d, i) + -100.0 * (sp(b, a) - sm(b, a)) * w;
            if (scf) hgrad(d, i) = hgrad(d, i) + -100.0 * (sp(b, a) - sm(b, a)) * 0.5 * (-(shift(i) + shift(j))) * p;
          }
      }
    }
}

// The pair loops over the neighbour list, the atoms shared by any number of
// threads, give bit for bit the gradient of the plain serial loops over
// every pair and every image; atoms beyond nmove stay 0.
TEST_F(BandGradient, NeighbourListAndThreadsChangeNothing) {
  struct Case {
    const char* name;
    bool periodic;
  };
  for (const Case c : {Case{"cluster", false}, Case{"periodic cell", true}}) {
    SCOPED_TRACE(c.name);
    // A chain of molecules, the outer ones beyond the cut-off of the first.
    Structure s;
    const Structure mol = molecule();
    for (int copy = 0; copy < 4; ++copy)
      for (int a = 0; a < mol.nn(); ++a)
        s.add(mol.types[std::size_t(a)], mol.pos[std::size_t(a)][0] + 7.5 * copy,
              mol.pos[std::size_t(a)][1] + 0.4 * copy, mol.pos[std::size_t(a)][2]);
    const int nn = s.nn(), nmove = 10;
    const Coordinates x = install(s, nmove);
    tables::setup::box.periodic = c.periodic;
    if (c.periodic) {
      const double a[3][3] = {{30.0, 0.0, 0.5}, {0.0, 9.0, 0.0}, {0.7, 0.0, 10.0}};
      for (int n = 1; n <= 3; ++n)
        for (int k = 1; k <= 3; ++k) tables::setup::box.latvec(n, k) = a[n - 1][k - 1];
      tables::setup::box.nimage(1) = 1;
      tables::setup::box.nimage(2) = 2;
      tables::setup::box.nimage(3) = 2;
    }
    const std::vector<int> ind = orbital_offsets(nn, tables::setup::izp.izp, tables::setup::lmax.lmax);
    const int ndim = ind[std::size_t(nn)];
    std::vector<double> occ(std::size_t(ndim), 0.0);
    for (int k = 0; k < ndim / 2; ++k) occ[std::size_t(k)] = 2.0;
    const Levels lv(ndim, occ);
    AtomValues shift;
    for (int a = 1; a <= nn; ++a) shift(a) = 0.02 * std::sin(a);

    Coordinates g_all;
    Mat<double> sfac;
    const NeighbourList near(nn, x, tables::setup::box,
                             largest_block_cutoff(nn, tables::setup::izp.izp) + 3.0 * gradient_step);
    for (int threads : {1, 3, 16}) {
      Coordinates g_near;
      usualgrd(nn, nmove, ind, true, x, lv.occupied(1e-15), shift, near, sfac, g_near, threads);
      if (threads == 1) plain_pair_loops(nn, nmove, ind, true, x, sfac, shift, g_all);
      for (int a = 1; a <= nn; ++a)
        for (int d = 1; d <= 3; ++d) {
          EXPECT_EQ(g_near(d, a), g_all(d, a)) << a << " " << d << ", " << threads << " threads";
          if (a > nmove) {
            EXPECT_EQ(g_near(d, a), 0.0);
          }
        }
    }
    // The search does leave pairs out.
    EXPECT_LT(near.of(1).size(), NeighbourList(nn, x, tables::setup::box, inf).of(1).size());
  }
}

}  // namespace

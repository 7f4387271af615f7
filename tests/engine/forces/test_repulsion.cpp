// Repulsive pair potential: the pieces of the spline, energy against
// forces, and the periodic image sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/forces/repulsion.h"
#include "engine/gradient_check.h"
#include "engine/tables/global_tables.h"

using namespace cmn;
using namespace engine;

namespace {

// A made-up smooth potential for the type pair (a, b) and (b, a):
// C(r) = amp (rc - r)^3 on nint equal intervals of [r0, rc], the last one
// with the extra quintic (r - s)^4 (q4 + q5 (r - s)) that vanishes at rc,
// and an exponential head with the value and slope of C at r0.
void fill_smooth_spline(int a, int b, double amp, double r0, double rc, int nint) {
  for (auto [p, q] : {std::pair{a, b}, std::pair{b, a}}) {
    tables::setup::spltab.splnint(p, q) = nint;
    tables::setup::spltab.splcut(p, q) = rc;
    const double h = (rc - r0) / nint;
    for (int k = 1; k <= nint; ++k) {
      const double s = r0 + (k - 1) * h, u = rc - s;
      tables::setup::spltab.splknot(1, k, p, q) = s;
      tables::setup::spltab.splknot(2, k, p, q) = k == nint ? rc : s + h;
      tables::setup::spltab.splcoef(1, k, p, q) = amp * u * u * u;
      tables::setup::spltab.splcoef(2, k, p, q) = -3.0 * amp * u * u;
      tables::setup::spltab.splcoef(3, k, p, q) = 3.0 * amp * u;
      tables::setup::spltab.splcoef(4, k, p, q) = -amp;
    }
    const double q4 = 0.3 * amp, last = rc - tables::setup::spltab.splknot(1, nint, p, q);
    tables::setup::spltab.splcoef(5, nint, p, q) = q4;
    tables::setup::spltab.splcoef(6, nint, p, q) = -q4 / last;
    const double u0 = rc - r0, e1 = 2.0;
    const double head = 3.0 * amp * u0 * u0 / e1;  // exp(e2 - e1 r0)
    tables::setup::spltab.splexp(1, p, q) = e1;
    tables::setup::spltab.splexp(2, p, q) = std::log(head) + e1 * r0;
    tables::setup::spltab.splexp(3, p, q) = amp * u0 * u0 * u0 - head;
  }
}

class Repulsion : public ::testing::Test {
 protected:
  void SetUp() override {
    tables::setup::spltab = SplTab{};
    fill_smooth_spline(1, 1, 0.02, 1.5, 5.0, 6);
    fill_smooth_spline(1, 2, 0.015, 1.2, 4.5, 5);
    fill_smooth_spline(2, 2, 0.01, 1.0, 4.0, 4);
  }

  // Random atoms of types 1 and 2 at least 0.8 Bohr apart in a tables::setup::box.
  void random_structure(int n, double edge, unsigned seed) {
    nn = n;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, edge);
    for (int i = 1; i <= n; ++i) {
      izp(i) = 1 + i % 2;
      for (bool ok = false; !ok;) {
        for (int c = 1; c <= 3; ++c) x(c, i) = u(gen);
        ok = true;
        for (int j = 1; j < i; ++j) {
          double d2 = 0.0;
          for (int c = 1; c <= 3; ++c) d2 += (x(c, i) - x(c, j)) * (x(c, i) - x(c, j));
          ok = ok && d2 > 0.64;
        }
      }
    }
  }

  double energy(const Coordinates& at) {
    double e = 0.0;
    repulsive(nn, izp, periodic, at, latvec, nimage, e);
    return e;
  }

  // Central differences of the energy against the gradient of the first
  // nmove atoms; the others must have a zero gradient.
  void expect_gradient_matches_energy(int nmove, double tol) {
    Coordinates g;
    repulsivegrd(nn, nmove, izp, periodic, x, latvec, nimage, g);
    gradient_check::expect_gradient_matches_energy(g, x, nn, nmove, 1e-5, tol,
                                                   [this](const Coordinates& at) { return energy(at); });
  }

  int nn = 0;
  TypeTable izp;
  Coordinates x;
  Lattice latvec;
  FArray<int, 3> nimage;
  bool periodic = false;
};

TEST_F(Repulsion, PiecesOfTheSplineAtTheirBoundaries) {
  // Pair (3, 3): head exp(-r) + 10, intervals [1,2], [2,3], [3,4] with
  // values 1 + 0.5 dr, 2 + 0.25 dr and 3 + 0.5 dr^4 + 0.25 dr^5, cut-off 4.
  // Pair (4, 4): intervals [1,2] and [2.5,3] leave a gap.
  tables::setup::spltab.splnint(3, 3) = 3;
  tables::setup::spltab.splcut(3, 3) = 4.0;
  tables::setup::spltab.splexp(1, 3, 3) = 1.0;
  tables::setup::spltab.splexp(3, 3, 3) = 10.0;
  const double knots[3][2] = {{1, 2}, {2, 3}, {3, 4}};
  const double coef[3][6] = {{1, 0.5, 0, 0, 0, 0}, {2, 0.25, 0, 0, 0, 0}, {3, 0, 0, 0, 0.5, 0.25}};
  for (int k = 1; k <= 3; ++k) {
    for (int e = 1; e <= 2; ++e) tables::setup::spltab.splknot(e, k, 3, 3) = knots[k - 1][e - 1];
    for (int n = 1; n <= 6; ++n) tables::setup::spltab.splcoef(n, k, 3, 3) = coef[k - 1][n - 1];
  }
  tables::setup::spltab.splnint(4, 4) = 2;
  tables::setup::spltab.splcut(4, 4) = 3.0;
  tables::setup::spltab.splknot(1, 1, 4, 4) = 1.0;
  tables::setup::spltab.splknot(2, 1, 4, 4) = 2.0;
  tables::setup::spltab.splknot(1, 2, 4, 4) = 2.5;
  tables::setup::spltab.splknot(2, 2, 4, 4) = 3.0;
  tables::setup::spltab.splcoef(1, 1, 4, 4) = 1.0;
  tables::setup::spltab.splcoef(2, 1, 4, 4) = -0.5;
  tables::setup::spltab.splcoef(1, 2, 4, 4) = 7.0;

  const double single_001 = 0.009999999776482582;
  struct Case {
    const char* what;
    int type;
    double r, energy, derivative;
  };
  const Case cases[] = {
      {"closer than 0.01", 3, 0.005, 0.0, 0.0},
      {"just below single-precision 0.01", 3, std::nextafter(single_001, 0.0), 0.0, 0.0},
      {"at single-precision 0.01: head", 3, single_001, std::exp(-single_001) + 10.0, -std::exp(-single_001)},
      {"just below the first knot: head", 3, std::nextafter(1.0, 0.0), std::exp(-1.0) + 10.0, -std::exp(-1.0)},
      {"at the first knot", 3, 1.0, 1.0, 0.5},
      {"inside interval 1", 3, 1.5, 1.25, 0.5},
      {"boundary 1|2 belongs to interval 1", 3, 2.0, 1.5, 0.5},
      {"boundary 2|3 belongs to interval 2", 3, 3.0, 2.25, 0.25},
      {"last interval is quintic", 3, 3.5, 3.0390625, 0.328125},
      {"at the cut-off", 3, 4.0, 3.75, 3.25},
      {"just beyond the cut-off", 3, std::nextafter(4.0, 5.0), 0.0, 0.0},
      {"gap continues the interval on its left", 4, 2.25, 1.0 - 0.5 * 1.25, -0.5},
      {"after the gap", 4, 2.75, 7.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(repen(c.r, c.type, c.type), c.energy, 1e-14) << c.what;
    EXPECT_NEAR(grdrep(c.r, c.type, c.type), c.derivative, 1e-14) << c.what;
  }
}

TEST_F(Repulsion, SmoothSplineDerivativeMatchesEnergy) {
  // grdrep is the derivative of repen over the head and every interval.
  for (auto [a, b] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}})
    for (double r = 0.3; r < 5.2; r += 0.173) {
      const double h = 1e-6;
      EXPECT_NEAR(grdrep(r, a, b), (repen(r + h, a, b) - repen(r - h, a, b)) / (2 * h), 1e-7)
          << "types " << a << "," << b << " r " << r;
    }
}

TEST_F(Repulsion, ClusterForcesMatchEnergyAndBalance) {
  random_structure(8, 5.0, 11);
  expect_gradient_matches_energy(nn, 1e-8);
  expect_gradient_matches_energy(5, 1e-8);

  // Newton's third law: the forces of a free cluster add up to zero.
  Coordinates g;
  repulsivegrd(nn, nn, izp, periodic, x, latvec, nimage, g);
  for (int c = 1; c <= 3; ++c) {
    double sum = 0.0, scale = 0.0;
    for (int i = 1; i <= nn; ++i) {
      sum += g(c, i);
      scale += std::fabs(g(c, i));
    }
    EXPECT_GT(scale, 1e-3);  // the structure is not trivially force-free
    EXPECT_NEAR(sum, 0.0, 1e-14 * nn + 1e-12 * scale);
  }

  // A rigid translation changes neither energy nor forces.
  Coordinates moved = x, gm;
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) moved(c, i) += 0.37 * c - 1.1;
  EXPECT_NEAR(energy(moved), energy(x), 1e-13);
  repulsivegrd(nn, nn, izp, periodic, moved, latvec, nimage, gm);
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(gm(c, i), g(c, i), 1e-12);
}

TEST_F(Repulsion, PeriodicForcesMatchEnergy) {
  // A skewed cell smaller than the cut-offs: many images interact.
  periodic = true;
  latvec(1, 1) = 4.2;
  latvec(2, 1) = 0.9;
  latvec(2, 2) = 4.0;
  latvec(3, 1) = -0.5;
  latvec(3, 2) = 0.7;
  latvec(3, 3) = 4.4;
  nimage(1) = nimage(2) = nimage(3) = 2;
  random_structure(4, 3.8, 5);
  EXPECT_GT(energy(x), 0.0);
  expect_gradient_matches_energy(nn, 1e-8);
  expect_gradient_matches_energy(2, 1e-8);
}

// The atoms' gradients are shared among threads: the same bits on one
// thread and on several, and zero beyond the moveable atoms.
TEST_F(Repulsion, GradientTheSameOnAnyNumberOfThreads) {
  periodic = true;
  latvec(1, 1) = 4.2;
  latvec(2, 2) = 4.0;
  latvec(3, 3) = 4.4;
  nimage(1) = nimage(2) = nimage(3) = 2;
  random_structure(7, 3.8, 9);
  for (int nmove : {7, 3}) {
    Coordinates serial, parallel;
    repulsivegrd(nn, nmove, izp, periodic, x, latvec, nimage, serial, 1);
    parallel.fill(std::numeric_limits<double>::quiet_NaN());
    repulsivegrd(nn, nmove, izp, periodic, x, latvec, nimage, parallel, 4);
    for (int i = 1; i <= nn; ++i)
      for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(parallel(c, i), serial(c, i)) << "atom " << i << ", " << nmove << " moveable";
        if (i > nmove) {
          EXPECT_EQ(parallel(c, i), 0.0);
        }
      }
  }
}

TEST_F(Repulsion, SupercellsGiveTheSameEnergyPerAtom) {
  // A simple cubic crystal of type-1 atoms whose edge is shorter than the
  // cut-off (5 Bohr): every atom has 6 neighbours at the edge and 12 at the
  // face diagonal (the body diagonal lies beyond the cut-off), its own
  // images included. Described by one atom or as a supercell, the energy
  // per atom is the same, and no atom feels a force.
  const double edge = 3.4, cutoff = 5.0;
  const double per_atom = 0.5 * (6.0 * repen(edge, 1, 1) + 12.0 * repen(edge * std::sqrt(2.0), 1, 1));
  ASSERT_GT(repen(edge * std::sqrt(2.0), 1, 1), 0.0);
  periodic = true;
  for (const std::array<int, 3>& cells : {std::array{1, 1, 1}, std::array{2, 1, 1}, std::array{2, 2, 2}}) {
    latvec = Lattice{};
    for (int d = 1; d <= 3; ++d) {
      latvec(d, d) = cells[d - 1] * edge;
      nimage(d) = std::max(1, int(2.0 * cutoff / latvec(d, d)));
    }
    nn = 0;
    for (int i = 0; i < cells[0]; ++i)
      for (int j = 0; j < cells[1]; ++j)
        for (int k = 0; k < cells[2]; ++k) {
          ++nn;
          izp(nn) = 1;
          x(1, nn) = i * edge + 0.4;
          x(2, nn) = j * edge - 0.3;
          x(3, nn) = k * edge + 0.1;
        }
    const std::string cell = std::to_string(nn) + " atoms";
    EXPECT_NEAR(energy(x) / nn, per_atom, 1e-14 * per_atom) << cell;
    Coordinates g;
    repulsivegrd(nn, nn, izp, periodic, x, latvec, nimage, g);
    for (int i = 1; i <= nn; ++i)
      for (int c = 1; c <= 3; ++c) EXPECT_NEAR(g(c, i), 0.0, 1e-13) << cell;
  }
}

TEST_F(Repulsion, CellLargerThanCutoffGivesClusterResult) {
  random_structure(6, 5.0, 3);
  const double cluster = energy(x);
  Coordinates gcluster;
  repulsivegrd(nn, nn, izp, periodic, x, latvec, nimage, gcluster);

  periodic = true;
  for (int d = 1; d <= 3; ++d) latvec(d, d) = 20.0;
  nimage(1) = nimage(2) = nimage(3) = 1;
  EXPECT_DOUBLE_EQ(energy(x), cluster);
  Coordinates g;
  repulsivegrd(nn, nn, izp, periodic, x, latvec, nimage, g);
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(g(c, i), gcluster(c, i), 1e-15);
}

TEST_F(Repulsion, NoMoveableAtomsGiveZeroGradient) {
  random_structure(5, 4.0, 2);
  Coordinates g;
  g.fill(1.0);
  repulsivegrd(nn, 0, izp, periodic, x, latvec, nimage, g);
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(g(c, i), 0.0);
}

}  // namespace

// The lattice sums of all atom pairs at once against the plain sums, pair
// by pair: the same values to rounding and the same shells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/electrostatics/gamma.h"
#include "engine/electrostatics/lattice_pair_sums.h"
#include "engine/electrostatics/literal_lattice_sums.h"
#include "support/stop_message.h"

using namespace cmn;
using namespace engine;

namespace {

using literal_sums::tol;
using testing_support::stop_message;

constexpr double madelung_nacl = 1.747564594633182;  // rock salt, per nearest-neighbour distance
// The sums are reordered, not changed: values agree to rounding, relative
// to the values or, for gradients that vanish by symmetry, to the sizes of
// the terms summed.
constexpr double agreement = 1e-12;

struct Cell {
  explicit Cell(std::string n) : name(std::move(n)) {}
  std::string name;
  Lattice latvec;
  int nn = 0;
  Coordinates x;
  TypeTable izp;
  TypeValues uhubb;
  std::vector<double> charge;  // excess electrons per atom

  void add(int type, double a, double b, double c, double q = 0.0) {
    ++nn;
    izp(nn) = type;
    x(1, nn) = a;
    x(2, nn) = b;
    x(3, nn) = c;
    charge.push_back(q);
  }
  Vec3 difference(int a, int b) const { return {x(1, a) - x(1, b), x(2, a) - x(2, b), x(3, a) - x(3, b)}; }
  double u(int i) const { return uhubb(izp(i)); }
};

// A triclinic cell with three types: a close pair, an atom several cells
// away (unfolded), and two atoms on the same spot, whose Ewald gradient is
// zero.
Cell triclinic() {
  Cell c("triclinic");
  c.latvec(1, 1) = 7.0;
  c.latvec(1, 2) = 0.6;
  c.latvec(2, 1) = 1.5;
  c.latvec(2, 2) = 6.5;
  c.latvec(2, 3) = -0.4;
  c.latvec(3, 1) = -0.8;
  c.latvec(3, 2) = -1.0;
  c.latvec(3, 3) = 7.5;
  c.uhubb(1) = 0.42;
  c.uhubb(2) = 0.31;
  c.uhubb(3) = 0.55;
  c.add(1, 0.5, 0.2, 0.1);
  c.add(2, 2.6, 0.9, 1.2);
  c.add(2, 4.0, 4.1, 5.0);
  c.add(3, 3.1, 1.4, 1.9);
  c.add(1, 24.3, -15.2, 9.7);
  c.add(3, 6.2, 5.9, 2.4);
  c.add(1, 2.6, 0.9, 1.2);
  return c;
}

// Rock salt in its cubic cell of edge 2a: four cations (+1, type 1) and four
// anions (-1, type 2). The Hubbard values are large enough that gamma
// minus 1/d vanishes between distinct ions, so the charge energy is the
// Madelung energy plus the ions' on-site terms.
Cell rock_salt(double a) {
  Cell c("rock salt");
  for (int d = 1; d <= 3; ++d) c.latvec(d, d) = 2.0 * a;
  c.uhubb(1) = 20.0;
  c.uhubb(2) = 25.0;
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 1; ++j)
      for (int k = 0; k <= 1; ++k) {
        const bool cation = (i + j + k) % 2 == 0;
        c.add(cation ? 1 : 2, i * a, j * a, k * a, cation ? -1.0 : 1.0);
      }
  return c;
}

struct PairMatrices {
  std::unique_ptr<PairMatrix> gamma = std::make_unique<PairMatrix>();
  std::unique_ptr<PairMatrix> dx = std::make_unique<PairMatrix>(), dy = std::make_unique<PairMatrix>(),
                              dz = std::make_unique<PairMatrix>();
  PairMatrices() {
    for (PairMatrix* m : {gamma.get(), dx.get(), dy.get(), dz.get()}) m->fill(std::numeric_limits<double>::quiet_NaN());
  }
};

TEST(LatticePairSums, AgreeWithThePlainSumsShellForShell) {
  for (const Cell& c : {triclinic(), rock_salt(4.0)}) {
    SCOPED_TRACE(c.name);
    EwaldCell cell(c.latvec);
    LatticePairSums sums(cell, tol);
    PairMatrices m;
    sums.gamma(c.nn, c.x, c.izp, c.uhubb, *m.gamma);
    for (int i = 1; i <= c.nn; ++i)
      for (int k = 1; k <= i; ++k) {
        SCOPED_TRACE("gamma " + std::to_string(i) + "," + std::to_string(k));
        const Vec3 r = c.difference(i, k);
        const auto sr = literal_sums::shortrange(r, c.latvec, c.u(i), c.u(k));
        const auto ew = literal_sums::phi(r, c.latvec, cell.alpha());
        const double expected = sr.value + ew.value;
        EXPECT_NEAR((*m.gamma)(i, k), expected, agreement * std::fabs(expected));
        const PairShells got = sums.shells(i, k);
        EXPECT_EQ(got.reciprocal, ew.reciprocal);
        EXPECT_EQ(got.real, ew.real);
        EXPECT_EQ(got.shortrange, sr.real);
      }

    sums.gradient(c.nn, c.x, c.izp, c.uhubb, c.nn, *m.dx, *m.dy, *m.dz);
    const PairMatrix* deriv[3] = {m.dx.get(), m.dy.get(), m.dz.get()};
    for (int i = 2; i <= c.nn; ++i)
      for (int k = 1; k < i; ++k) {
        SCOPED_TRACE("gradient " + std::to_string(i) + "," + std::to_string(k));
        const Vec3 r = c.difference(k, i);
        const auto sr = literal_sums::shortrange1(r, c.latvec, c.u(k), c.u(i));
        const auto ew = literal_sums::phi1(r, c.latvec, cell.alpha());
        for (int d = 0; d < 3; ++d) {
          const double expected = sr.value[d] + ew.value[d];
          EXPECT_NEAR((*deriv[d])(i, k), expected, agreement * std::max(std::fabs(expected), sr.size + ew.size))
              << "component " << d;
        }
        const PairShells got = sums.shells(i, k);
        EXPECT_EQ(got.reciprocal, ew.reciprocal);
        EXPECT_EQ(got.real, ew.real);
        EXPECT_EQ(got.shortrange, sr.real);
      }
  }
}

TEST(LatticePairSums, GradientOfTheLeadingColumnsOnly) {
  // kmax = 2: the pairs (i, 1) and (i, 2); nothing else is written.
  const Cell c = triclinic();
  EwaldCell cell(c.latvec);
  PairMatrices all, some;
  LatticePairSums(cell, tol).gradient(c.nn, c.x, c.izp, c.uhubb, c.nn, *all.dx, *all.dy, *all.dz);
  LatticePairSums(cell, tol).gradient(c.nn, c.x, c.izp, c.uhubb, 2, *some.dx, *some.dy, *some.dz);
  for (int i = 1; i <= c.nn; ++i)
    for (int k = 1; k <= c.nn; ++k) {
      const bool written = k < i && k <= 2;
      for (auto [a, b] : {std::pair{all.dx.get(), some.dx.get()}, std::pair{all.dy.get(), some.dy.get()},
                          std::pair{all.dz.get(), some.dz.get()}}) {
        if (written)
          EXPECT_EQ((*b)(i, k), (*a)(i, k)) << i << "," << k;
        else
          EXPECT_TRUE(std::isnan((*b)(i, k))) << i << "," << k;
      }
    }
}

TEST(LatticePairSums, SameBitsOnAnyNumberOfThreads) {
  const Cell c = triclinic();
  EwaldCell cell(c.latvec);
  PairMatrices one, three;
  for (auto [threads, m] : {std::pair{1, &one}, std::pair{3, &three}}) {
    LatticePairSums sums(cell, tol, threads);
    sums.gamma(c.nn, c.x, c.izp, c.uhubb, *m->gamma);
    sums.gradient(c.nn, c.x, c.izp, c.uhubb, c.nn, *m->dx, *m->dy, *m->dz);
  }
  for (int i = 1; i <= c.nn; ++i)
    for (int k = 1; k <= i; ++k) {
      EXPECT_EQ((*one.gamma)(i, k), (*three.gamma)(i, k));
      if (k < i) {
        EXPECT_EQ((*one.dx)(i, k), (*three.dx)(i, k));
        EXPECT_EQ((*one.dy)(i, k), (*three.dy)(i, k));
        EXPECT_EQ((*one.dz)(i, k), (*three.dz)(i, k));
      }
    }
}

TEST(LatticePairSums, MadelungEnergyOfRockSalt) {
  // 1/2 sum_ij q_i q_j gamma_ij of the gamma matrix against the same sum of
  // the plain sums, and, without the on-site terms, against the Madelung
  // energy -4 M / a of the cell's four ion pairs.
  const double a = 4.0;
  const Cell c = rock_salt(a);
  PairMatrices m;
  gammamatrix(c.nn, c.x, c.izp, c.latvec, true, c.uhubb, *m.gamma);
  const double alpha = getalpha(c.latvec);
  double energy = 0.0, plain = 0.0, onsite = 0.0;
  for (int i = 1; i <= c.nn; ++i) {
    const double qi = c.charge[std::size_t(i) - 1];
    onsite += 0.5 * qi * qi * gam12(0.0, c.u(i), c.u(i));
    for (int j = 1; j <= c.nn; ++j) {
      const double qq = 0.5 * qi * c.charge[std::size_t(j) - 1];
      energy += qq * (j <= i ? (*m.gamma)(i, j) : (*m.gamma)(j, i));
      const Vec3 r = c.difference(std::max(i, j), std::min(i, j));
      plain += qq * (literal_sums::shortrange(r, c.latvec, c.u(i), c.u(j)).value +
                     literal_sums::phi(r, c.latvec, alpha).value);
    }
  }
  EXPECT_NEAR(energy, plain, agreement * std::fabs(plain));
  EXPECT_NEAR((energy - onsite) * a, -4.0 * madelung_nacl, 1e-6);
}

TEST(LatticePairSums, SumsThatDoNotConvergeStopAtTheFirstPairAndSum) {
  // Two atoms in a cubic cell of 6 Bohr. Within a pair the short-range sum
  // comes first, then the reciprocal and the real-space sums.
  struct Case {
    const char* what;
    double alpha_edge, u;  // alpha times the edge (0: the cell's own), Hubbard value
    const char* gamma_message;
    const char* gradient_message;
  };
  const Case cases[] = {
      {"large alpha", 40.0, 0.4, "tolerance in phi not reached in reciprocal space\n",
       "tolerance in phi1 not reached in reciprocal space\n"},
      {"small alpha", 0.02, 0.4, "tolerance in phi not reached in real space\n",
       "tolerance in phi1 not reached in real space\n"},
      {"no Hubbard values", 0.0, 1e-6, "tolerance in subroutine short not reached.\n",
       "tolerance in subroutine short1 not reached.\n"},
      {"both", 40.0, 1e-6, "tolerance in subroutine short not reached.\n",
       "tolerance in subroutine short1 not reached.\n"},
  };
  Cell c("cubic");
  for (int d = 1; d <= 3; ++d) c.latvec(d, d) = 6.0;
  c.add(1, 0.0, 0.0, 0.0);
  c.add(1, 1.0, 0.5, 0.2);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    c.uhubb(1) = t.u;
    std::unique_ptr<EwaldCell> cell = t.alpha_edge > 0.0 ? std::make_unique<EwaldCell>(c.latvec, t.alpha_edge / 6.0)
                                                         : std::make_unique<EwaldCell>(c.latvec);
    PairMatrices m;
    LatticePairSums sums(*cell, tol);
    EXPECT_EQ(stop_message([&] { sums.gamma(c.nn, c.x, c.izp, c.uhubb, *m.gamma); }), t.gamma_message);
    EXPECT_EQ(stop_message([&] { sums.gradient(c.nn, c.x, c.izp, c.uhubb, c.nn, *m.dx, *m.dy, *m.dz); }),
              t.gradient_message);
  }
}

}  // namespace

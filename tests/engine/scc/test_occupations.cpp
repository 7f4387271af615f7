#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/text_error.h"
#include "engine/scc/occupations.h"
#include "engine/tables/global_tables.h"

using namespace cmn;
using namespace engine;

namespace {

const double occtol = 4.0 * std::numeric_limits<double>::epsilon();

struct Filling {
  std::vector<double> occ;
  double efermi = 7.0;  // a value fermi must not touch when it has no electrons
  std::string out;
};

Filling fill_levels(double nel, double telec, const std::vector<double>& ev) {
  tables::setup::machine.macheps = std::numeric_limits<double>::epsilon();
  Filling f;
  f.occ.assign(ev.size(), -1.0);
  StringSink out;
  fermi(nel, telec, static_cast<int>(ev.size()), ev, occtol, f.occ, f.efermi, out);
  f.out = out.str();
  return f;
}

void expect_occupations(const Filling& f, const std::vector<double>& expected, double tol) {
  ASSERT_EQ(f.occ.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(f.occ[k], expected[k], tol) << "level " << k + 1;
}

TEST(Fermi, FillingRules) {
  struct Case {
    const char* what;
    double nel, telec;
    std::vector<double> ev, occ;
    double efermi;
  };
  const std::vector<Case> cases = {
      {"even count, wide gap, 0 K", 4, 0, {-1, -0.5, 0.2, 0.8}, {2, 2, 0, 0}, -0.15},
      {"even count, wide gap, 300 K", 4, 300, {-1, -0.5, 0.2, 0.8}, {2, 2, 0, 0}, -0.15},
      {"two degenerate levels share two electrons", 4, 0, {-1, -0.3, -0.3, 0.5}, {2, 1, 1, 0}, -0.3},
      {"the same at 300 K", 4, 300, {-1, -0.3, -0.3, 0.5}, {2, 1, 1, 0}, -0.3},
      {"odd count: half-filled level", 3, 0, {-1, -0.2, 0.4}, {2, 1, 0}, -0.2},
      {"odd count at 300 K: alone in its window", 3, 300, {-1, -0.2, 0.4}, {2, 1, 0}, -0.2},
      {"fractional count at level trunc(nel/2 + 1)", 3.5, 0, {-1, -0.2, 0.4}, {2, 1.5, 0}, -0.2},
      {"5 K is still degenerate", 4, 5, {-1, -0.30001, -0.29999, 0.5}, {2, 1, 1, 0}, -0.3},
      {"no electrons", 0, 300, {-1, 0}, {0, 0}, 7.0},
      {"every level full", 6, 300, {-1, -0.2, 0.4}, {2, 2, 2}, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Filling f = fill_levels(c.nel, c.telec, c.ev);
    expect_occupations(f, c.occ, 1e-12);
    EXPECT_NEAR(f.efermi, c.efermi, 1e-15);
    EXPECT_EQ(f.out, "");
  }
}

TEST(Fermi, JustAboveFiveKelvinFermiDiracApplies) {
  // Two levels 2e-5 Hartree apart straddle the Fermi level; by symmetry it
  // lies at their middle and the pair holds two electrons.
  const std::vector<double> ev = {-1, -0.30001, -0.29999, 0.5};
  const Filling f = fill_levels(4, 5.000001, ev);
  const double beta = 1.0 / (5.000001 * 3.16679e-06);
  const double lower = 2.0 / (std::exp((ev[1] + 0.3) * beta) + 1.0);
  EXPECT_NEAR(f.efermi, -0.3, 1e-12);
  expect_occupations(f, {2, lower, 2 - lower, 0}, 1e-9);
  EXPECT_GT(lower, 1.3);  // clearly not the equal shares of the degenerate rule
}

TEST(Fermi, OccupationsFollowTheFermiFunctionAtTheirFermiLevel) {
  // Ten close levels, nine electrons, 3000 K: many levels in the window.
  std::vector<double> ev;
  for (int k = 0; k < 10; ++k) ev.push_back(-0.02 + 0.002 * k + 1e-4 * k * k);
  const double telec = 3000.0;
  const Filling f = fill_levels(9, telec, ev);
  const double kt = telec * 3.16679e-06;
  double total = 0.0;
  for (std::size_t k = 0; k < ev.size(); ++k) {
    total += f.occ[k];
    const double fd = 2.0 / (std::exp((ev[k] - f.efermi) / kt) + 1.0);
    // Levels outside the window are exactly 0 or 2, within kT*eps of the function.
    EXPECT_NEAR(f.occ[k], fd, 1e-12) << "level " << k + 1;
  }
  EXPECT_NEAR(total, 9.0, 1e-12);
}

TEST(Fermi, BisectionLimits) {
  tables::setup::machine.macheps = std::numeric_limits<double>::epsilon();
  // No charge tolerance (occtol 0): the pair of window levels around the
  // trial Fermi level stays empty and efermi is the trial level.
  {
    const std::vector<double> ev = {-1, -0.3001, -0.2999, 0.5};
    std::vector<double> occ(4, -1.0);
    double efermi = 0.0;
    StringSink out;
    fermi(4, 300, 4, ev, 0.0, occ, efermi, out);
    expect_occupations({occ, efermi, ""}, {2, 0, 0, 0}, 0.0);
    EXPECT_NEAR(efermi, -0.3, 1e-15);
    EXPECT_EQ(out.str(), "");
  }
  // Tolerances that can never be met (negative): 1000 rounds and a 1001st,
  // whose midpoint is reported; the occupations are then scaled to hold
  // the electrons exactly. The bracket has shrunk to the Fermi level.
  {
    std::vector<double> ev;
    for (int k = 0; k < 10; ++k) ev.push_back(-0.02 + 0.002 * k + 1e-4 * k * k);
    const Filling converged = fill_levels(9.0, 3000.0, ev);
    std::vector<double> occ(10);
    double efermi = 0.0;
    StringSink out;
    fermi(9, 3000, 10, ev, -1e-15, occ, efermi, out);
    EXPECT_NEAR(efermi, converged.efermi, 1e-12);
    double total = 0.0;
    for (double o : occ) total += o;
    EXPECT_NEAR(total, 9.0, 1e-13);
    const std::string head = " fermi(): iteration stopped at charge, efermi:";
    ASSERT_EQ(out.str().substr(0, head.size()), head);
    std::istringstream values(out.str().substr(head.size()));
    double q = 0.0, ef = 0.0;
    values >> q >> ef;
    EXPECT_NEAR(q, 9.0, 1e-9);
    EXPECT_NEAR(ef, efermi, 1e-14);
  }
}

TEST(Fermi, TooManyElectronsStops) {
  tables::setup::machine.macheps = std::numeric_limits<double>::epsilon();
  std::vector<double> ev = {-1, 0, 1}, occ(3);
  double efermi = 0.0;
  StringSink out;
  EXPECT_THROW(fermi(7, 300, 3, ev, occtol, occ, efermi, out), ProgramStop);
  EXPECT_EQ(out.str(), "nel =   7.000> ndim =    3\n too many electrons\n");
}

// Three atoms of types s, sp, s: 1 + 4 + 1 = 6 orbitals.
struct Molecule {
  int nn = 3;
  int ndim = 6;
  TypeTable izp;
  FArray<int, cap::max_types> lmax;
  std::vector<int> ind = {0, 1, 5, 6};
  Mat<double> s{6, 6}, c{6, 6};
  Molecule() {
    izp(1) = 1;
    izp(2) = 2;
    izp(3) = 1;
    lmax(1) = 1;
    lmax(2) = 2;
  }
};

// A random positive-definite overlap and a random set of vectors made
// orthonormal in its metric (Gram-Schmidt), as eigenvectors of a
// generalized eigenproblem are.
Molecule random_molecule() {
  Molecule m;
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  for (int j = 1; j <= m.ndim; ++j)
    for (int i = j; i <= m.ndim; ++i) m.s(i, j) = m.s(j, i) = i == j ? 1.0 : u(gen);
  auto sdot = [&](int a, int b) {
    double r = 0.0;
    for (int i = 1; i <= m.ndim; ++i)
      for (int k = 1; k <= m.ndim; ++k) r += m.c(i, a) * m.s(i, k) * m.c(k, b);
    return r;
  };
  for (int j = 1; j <= m.ndim; ++j) {
    for (int i = 1; i <= m.ndim; ++i) m.c(i, j) = u(gen) + (i == j ? 1.0 : 0.0);
    for (int p = 1; p < j; ++p) {
      const double proj = sdot(p, j);
      for (int i = 1; i <= m.ndim; ++i) m.c(i, j) -= proj * m.c(i, p);
    }
    const double norm = std::sqrt(sdot(j, j));
    for (int i = 1; i <= m.ndim; ++i) m.c(i, j) /= norm;
  }
  return m;
}

// qorb(mu) = (P S)(mu, mu) with the density matrix P = sum_j occ_j c_j c_j^T
// over the levels before the first one below occtol.
std::vector<double> reference_qorb(const Molecule& m, const std::vector<double>& occ) {
  std::vector<double> q(m.ndim, 0.0);
  for (int j = 1; j <= m.ndim && occ[j - 1] >= occtol; ++j)
    for (int mu = 1; mu <= m.ndim; ++mu)
      for (int k = 1; k <= m.ndim; ++k) q[mu - 1] += occ[j - 1] * m.c(mu, j) * m.c(k, j) * m.s(k, mu);
  return q;
}

struct Populations {
  AtomValues qmat;
  std::vector<double> qorb;
  double qtot = -1.0;
};

Populations populations(const Molecule& m, const std::vector<double>& occ) {
  Populations p;
  p.qorb.assign(m.ndim, -1.0);
  mulliken(m.nn, m.izp, p.qmat, p.qorb, p.qtot, m.ndim, occtol, occ, m.c, m.s, m.lmax, m.ind);
  return p;
}

TEST(Mulliken, PopulationsSumToTheElectronCount) {
  const Molecule m = random_molecule();
  for (double nel : {7.0, 5.3}) {
    SCOPED_TRACE(nel);
    std::vector<double> ev = {-0.9, -0.5, -0.2, 0.1, 0.3, 0.6}, occ(m.ndim);
    double efermi = 0.0;
    tables::setup::machine.macheps = std::numeric_limits<double>::epsilon();
    fermi(nel, 300, m.ndim, ev, occtol, occ, efermi);
    const Populations p = populations(m, occ);
    EXPECT_NEAR(p.qtot, nel, 1e-12);
    EXPECT_NEAR(p.qmat(1) + p.qmat(2) + p.qmat(3), nel, 1e-12);
    const std::vector<double> ref = reference_qorb(m, occ);
    for (int mu = 0; mu < m.ndim; ++mu) EXPECT_NEAR(p.qorb[mu], ref[mu], 1e-12) << mu + 1;
    EXPECT_NEAR(p.qmat(1), ref[0], 1e-12);
    EXPECT_NEAR(p.qmat(2), ref[1] + ref[2] + ref[3] + ref[4], 1e-12);
    EXPECT_NEAR(p.qmat(3), ref[5], 1e-12);
  }
}

TEST(Mulliken, SumStopsAtTheFirstLevelBelowTheThreshold) {
  const Molecule m = random_molecule();
  const std::vector<double> occ = {2, 0, 2, 2, 0, 0};
  const Populations p = populations(m, occ);
  const std::vector<double> first_only = reference_qorb(m, {2, 0, 0, 0, 0, 0});
  for (int mu = 0; mu < m.ndim; ++mu) EXPECT_NEAR(p.qorb[mu], first_only[mu], 1e-12) << mu + 1;
  EXPECT_NEAR(p.qtot, 2.0, 1e-12);

  const Populations empty = populations(m, std::vector<double>(m.ndim, 0.0));
  for (int mu = 0; mu < m.ndim; ++mu) EXPECT_EQ(empty.qorb[mu], 0.0);
  EXPECT_EQ(empty.qmat(2), 0.0);
  EXPECT_EQ(empty.qtot, 0.0);
}

}  // namespace

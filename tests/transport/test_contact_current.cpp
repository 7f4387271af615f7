#include "transport/contact_current.h"

#include <gtest/gtest.h>

#include "chain_contacts.h"
#include "common/text_file.h"
#include "transport/device_green.h"
#include "transport/distribution.h"
#include "transport/self_energy.h"
#include "transport/surface_green.h"
#include "transport_testing.h"

namespace {

using namespace transport;
using namespace transport_testing;

// A perfect one-orbital chain: three device sites between two semi-infinite
// chain contacts (decimated, no bound layer), contact 1 on site 1 and
// contact 2 on site 3. Its transmission is 1 inside the band.
struct PerfectChain {
  static constexpr int n = 3;
  Chain chain{0.0, -0.1};
  ContactShape shapes[2] = {{2, 0, false}, {2, 0, false}};
  ComplexStack hc{2, 2, 2}, sc{2, 2, 2}, gs{2, 2, 2}, tm{n, 2, 2}, st{n, 2, 2}, selfener{n, n, 2};
  Matrix hm{n, n}, sm = identity(n), none{n, n}, g{n, n}, less{n, n}, great{n, n};
  KernelWorkspace ws;

  PerfectChain() {
    for (int k = 1; k <= 2; ++k) chain.fill(hc, sc, k, 2);
    for (int i = 1; i < n; ++i) hm(i, i + 1) = hm(i + 1, i) = chain.t;
    tm.plane(1)(1, 1) = chain.t;
    tm.plane(2)(n, 1) = chain.t;
  }
  // dI at energy e, bias window [mu2, mu1], electron temperature telec.
  double current(double e, double mu1, double mu2, double telec, LineSink* rows = nullptr) {
    const complex z(e, 1e-7);
    surface_green(z, hc, sc, gs, shapes, ws);
    selfenergy(z, gs, tm, st, selfener, shapes, ws);
    greenr(z, selfener, none, hm, sm, g, ws);
    greenless(z, {mu1, mu2, telec}, selfener, none, g, less, ws);
    greengreater(z, {mu1, mu2, telec}, selfener, none, g, great, ws);
    return currentot(z, less, great, telec, mu2, selfener.plane(2), rows);
  }
};

// One conductance quantum per unit energy inside the bias window, nothing
// outside it (exactly: the occupations of both contacts are equal there).
TEST(ContactCurrent, PerfectChainCarriesOneQuantumInsideTheWindow) {
  PerfectChain c;
  const double mu1 = 0.05, mu2 = -0.05;
  for (const double e : {-0.049, -0.02, 0.0, 0.031, 0.0499}) EXPECT_NEAR(c.current(e, mu1, mu2, 0.0), 1.0, 1e-5) << e;
  for (const double e : {-0.3, -0.12, 0.08, 0.25}) EXPECT_EQ(c.current(e, mu1, mu2, 0.0), 0.0) << e;
  // Reversed bias: the current flows the other way.
  EXPECT_NEAR(c.current(0.01, mu2, mu1, 0.0), -1.0, 1e-5);
}

// At a finite temperature dI = (f1 - f2) T with T = 1.
TEST(ContactCurrent, PerfectChainAtFiniteTemperature) {
  PerfectChain c;
  const double mu1 = 0.002, mu2 = -0.001, telec = 600.0, kt = thermal_energy(telec);
  for (const double e : {-0.004, -0.001, 0.0, 0.0025, 0.006}) {
    const double expected = fermi_f(e, mu1, kt) - fermi_f(e, mu2, kt);
    EXPECT_NEAR(c.current(e, mu1, mu2, telec), expected, 1e-5) << e;
  }
}

// The row of current/Itot.dat: energy in eV and dI in (2(E21.12)), written
// also when dI is 0; the real part of the stored self-energy plays no part.
TEST(ContactCurrent, RowsAndRealPartOfSelfEnergy) {
  StringSink rows;
  Matrix zero(2, 2);
  EXPECT_EQ(currentot({0.0, 0.1}, zero, zero, 0.0, 0.0, zero, &rows), 0.0);
  EXPECT_EQ(rows.str(), "   0.000000000000E+00   0.000000000000E+00\n");
  Matrix less = random_matrix(2, 2, 71), great = random_matrix(2, 2, 72), sigma = random_matrix(2, 2, 73);
  Matrix shifted = sigma;
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 2; ++i) shifted(i, j) += 3.0 * i + j;
  const double di = currentot({1.0, 0.2}, less, great, 300.0, 0.99, sigma, nullptr);
  EXPECT_EQ(currentot({1.0, 0.2}, less, great, 300.0, 0.99, shifted, nullptr), di);
  // dI = Re Tr (S> G< - S< G>) written out, f = 0 (ten thermal energies above mu2).
  Matrix sg(2, 2);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 2; ++i) sg(i, j) = complex(0.0, 2.0 * sigma(i, j).imag());
  const Matrix product = times(sg, less);
  EXPECT_NEAR(di, product(1, 1).real() + product(2, 2).real(), 1e-15);
  rows.clear();
  currentot({1.0, 0.0}, zero, zero, 0.0, 0.0, zero, &rows);
  EXPECT_EQ(rows.str(), "   0.272114000000E+02   0.000000000000E+00\n");
}

}  // namespace

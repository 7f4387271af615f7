#include <gtest/gtest.h>

#include "common/text/text_file.h"
#include "transport/negf/contact_current.h"
#include "transport/negf/distribution.h"
#include "transport/perfect_chain.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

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

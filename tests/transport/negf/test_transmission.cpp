#include <gtest/gtest.h>

#include "transport/negf/distribution.h"
#include "transport/negf/transmission.h"
#include "transport/perfect_chain.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

// The perfect chain transmits one channel inside its band and nothing
// outside it; the same contact on both sides gives Re Tr (Gamma G Gamma G^H).
TEST(Tunneling, PerfectChainAndOneContact) {
  PerfectChain c;
  Matrix none(PerfectChain::n, PerfectChain::n);
  for (const double e : {-0.15, 0.0, 0.12}) {
    c.retarded({e, 1e-7});
    const Tunneling t = tunneling(1, 2, c.selfener, none, c.g, c.ws);
    EXPECT_NEAR(t.transmission, 1.0, 1e-5) << e;
    EXPECT_EQ(t.with_extra, 0.0);
  }
  c.retarded({0.05, 1e-7});
  Matrix gamma(PerfectChain::n, PerfectChain::n);
  for (int j = 1; j <= PerfectChain::n; ++j)
    for (int i = 1; i <= PerfectChain::n; ++i) gamma(i, j) = -2.0 * c.selfener.plane(1)(i, j).imag();
  const Matrix product = times(times(times(gamma, c.g), gamma), adjoint(c.g));
  double expected = 0.0;
  for (int i = 1; i <= PerfectChain::n; ++i) expected += product(i, i).real();
  Matrix extra = copy_of(c.selfener.plane(1));
  const Tunneling same = tunneling(1, 1, c.selfener, extra, c.g, c.ws);
  EXPECT_NEAR(same.transmission, expected, 1e-12);
  EXPECT_NEAR(same.with_extra, 0.5 * expected, 1e-12);
  c.retarded({0.35, 1e-7});
  EXPECT_LT(std::abs(tunneling(1, 2, c.selfener, none, c.g, c.ws).transmission), 1e-5);
}

// I1 of contact 1 is the Landauer current (f1 - f2) T; of contact 2 it
// vanishes. With contact 1's own self-energies as P and Q and no phonon
// self-energies, I3 equals I1 and I2 is 0.
TEST(Current, PerfectChainTerms) {
  PerfectChain c;
  const int n = PerfectChain::n;
  Matrix none(n, n), p(n, n), q(n, n);
  const double mu1 = 0.003, mu2 = -0.002, telec = 300.0;
  for (const double e : {-0.004, 0.0, 0.002}) {
    const complex z(e, 1e-7);
    c.retarded(z);
    const double kt = thermal_energy(telec), f1 = fermi_f(e, mu1, kt), f2 = fermi_f(e, mu2, kt);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        const double im = c.selfener.plane(1)(i, j).imag();
        p(i, j) = complex(0.0, -2.0 * f1 * im);
        q(i, j) = complex(0.0, 2.0 * (1.0 - f1) * im);
      }
    }
    const CurrentTerms one = current(z, c.selfener, c.g, p, q, telec, 1, mu1, mu2, none, none, c.ws);
    EXPECT_NEAR(one.i1, f1 - f2, 1e-5) << e;
    EXPECT_EQ(one.i2, 0.0);
    EXPECT_NEAR(one.i3, one.i1, 1e-12);
    const CurrentTerms two = current(z, c.selfener, c.g, p, q, telec, 2, mu1, mu2, none, none, c.ws);
    EXPECT_NEAR(two.i1, 0.0, 1e-12) << e;
    EXPECT_NEAR(two.i3, one.i3, 1e-15);  // P and Q decide I3, not the selector
  }
}

// Equal chemical potentials: the same occupation for both contacts, so the
// selector only chooses which broadening enters.
TEST(Current, EqualPotentialsAndEmptyDevice) {
  PerfectChain c;
  Matrix none(PerfectChain::n, PerfectChain::n);
  c.retarded({0.001, 1e-7});
  for (const int selector : {1, 2, 7})
    EXPECT_NEAR(current({0.001, 1e-7}, c.selfener, c.g, none, none, 300.0, selector, 0.0, 0.0, none, none, c.ws).i1,
                0.0, 1e-12);
  ComplexStack empty_stack(0, 0, 2);
  Matrix empty(0, 0);
  KernelWorkspace ws;
  const CurrentTerms zero = current({0.0, 0.0}, empty_stack, empty, empty, empty, 0.0, 1, 0.0, 0.0, empty, empty, ws);
  EXPECT_EQ(zero.i1, 0.0);
  EXPECT_EQ(zero.i3, 0.0);
  EXPECT_EQ(tunneling(1, 2, empty_stack, empty, empty, ws).transmission, 0.0);
  EXPECT_THROW(tunneling(1, 3, empty_stack, empty, empty, ws), std::invalid_argument);
}

}  // namespace

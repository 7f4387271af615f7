#include <gtest/gtest.h>

#include <vector>

#include "transport/negf/self_energy.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

// One device orbital, one contact orbital: sigma = (z s - t)^2 g, no
// conjugation anywhere.
TEST(SelfEnergy, OneByOneIsSquaredCouplingTimesSurfaceFunction) {
  const complex z(0.1, 0.02), g(0.3, -1.7);
  const double t = -0.2, s = 0.05;
  ComplexStack gs(1, 1, 1), tm(1, 1, 1), st(1, 1, 1), sigma(1, 1, 1);
  gs.plane(1)(1, 1) = g;
  tm.plane(1)(1, 1) = t;
  st.plane(1)(1, 1) = s;
  const ContactShape shape{1, 0, false};
  KernelWorkspace ws;
  selfenergy(z, gs, tm, st, sigma, {&shape, 1}, ws);
  const complex expected = (z * s - t) * (z * s - t) * g;
  EXPECT_LT(std::abs(sigma.plane(1)(1, 1) - expected), 1e-15);
}

// Random couplings to part of the device and part of each contact (the rest
// zero), the whole block 1..ncdim of gs (layer-2 identity included) against
// tau g tau^T formed in full; a contact without couplings and a contact
// whose block is smaller than ncdimmax.
TEST(SelfEnergy, PartialCouplingsAgainstFullProduct) {
  const int n = 6, ncdimmax = 5;
  const complex z(-0.05, 0.01);
  ComplexStack gs(ncdimmax, ncdimmax, 3), tm(n, ncdimmax, 3), st(n, ncdimmax, 3), sigma(n, n, 3);
  sigma.fill(complex(7.0, 7.0));  // overwritten everywhere
  const ContactShape shapes[] = {{5, 1, false}, {3, 0, false}, {4, 0, false}};
  Matrix g1 = random_matrix(ncdimmax, ncdimmax, 21), g2 = random_matrix(ncdimmax, ncdimmax, 22);
  Matrix t1 = random_matrix(n, ncdimmax, 23, 0.2), s1 = random_matrix(n, ncdimmax, 24, 0.02);
  for (int j = 1; j <= ncdimmax; ++j) {
    for (int i = 1; i <= ncdimmax; ++i) {
      gs.plane(1)(i, j) = g1(i, j);
      gs.plane(2)(i, j) = g2(i, j);
    }
    for (int i = 1; i <= n; ++i) {
      // contact 1 couples device orbitals 2..5 to its orbitals 1..3 (through
      // the overlap alone at (5, 3)); contact 2 everything in its block.
      if (i >= 2 && i <= 5 && j <= 3) tm.plane(1)(i, j) = i == 5 && j == 3 ? 0.0 : t1(i, j).real();
      if (i >= 2 && i <= 5 && j <= 3) st.plane(1)(i, j) = s1(i, j).real();
      if (j <= 3) tm.plane(2)(i, j) = t1(i, j);
      if (j <= 3) st.plane(2)(i, j) = s1(i, j);
    }
  }
  KernelWorkspace ws;
  selfenergy(z, gs, tm, st, sigma, shapes, ws);
  for (int k = 1; k <= 2; ++k) {
    const int c = shapes[k - 1].ncdim;
    Matrix tau(n, c);
    for (int j = 1; j <= c; ++j)
      for (int i = 1; i <= n; ++i) tau(i, j) = z * st.plane(k)(i, j) - tm.plane(k)(i, j);
    Matrix expected = times(times(tau, gs.plane(k).block(1, 1, c, c)), transpose(tau));
    EXPECT_LT(max_difference(sigma.plane(k), expected), 1e-14) << k;
  }
  EXPECT_EQ(max_modulus(sigma.plane(3)), 0.0);
}

TEST(SelfEnergy, MismatchedExtentsAreRefused) {
  ComplexStack gs(2, 2, 1), tm(3, 2, 1), st(3, 2, 1), sigma(3, 3, 2);
  const ContactShape shape{2, 0, false};
  KernelWorkspace ws;
  EXPECT_THROW(selfenergy({0.0, 0.1}, gs, tm, st, sigma, {&shape, 1}, ws), std::invalid_argument);
}

}  // namespace

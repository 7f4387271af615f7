#include <gtest/gtest.h>

#include <cmath>

#include "transport/negf/mo_basis.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

TEST(DiagHm, SingleOrbitalIsNormalisedByTheOverlap) {
  Matrix hm(1, 1), sm(1, 1), h_mo(1, 1), u(1, 1);
  hm(1, 1) = -0.3;
  sm(1, 1) = 1.44;
  KernelWorkspace ws;
  ASSERT_EQ(diag_hm(hm, sm, h_mo, u, ws), 0);
  EXPECT_NEAR(std::abs(u(1, 1).real()), 1.0 / 1.2, 1e-15);
  EXPECT_EQ(u(1, 1).imag(), 0.0);
  EXPECT_NEAR(h_mo(1, 1).real(), -0.3 / 1.44, 1e-15);
}

// Orthogonal orbitals and a diagonal Hamiltonian 3, 1, 2: energies in
// ascending order, orbitals that pick sites 2, 3, 1.
TEST(DiagHm, DiagonalHamiltonianIsSorted) {
  Matrix hm(3, 3), sm = identity(3), h_mo(3, 3), u(3, 3);
  hm(1, 1) = 3.0;
  hm(2, 2) = 1.0;
  hm(3, 3) = 2.0;
  KernelWorkspace ws;
  ASSERT_EQ(diag_hm(hm, sm, h_mo, u, ws), 0);
  const int site[] = {2, 3, 1};
  for (int a = 1; a <= 3; ++a) {
    EXPECT_NEAR(h_mo(a, a).real(), double(a), 1e-15);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(std::abs(u(i, a)), i == site[a - 1] ? 1.0 : 0.0, 1e-15);
  }
}

// A random pair: u^T S u = 1, h_mo diagonal; an imaginary part of the
// Hamiltonian is ignored by the eigenproblem but enters the rotation.
TEST(DiagHm, RandomPairAndImaginaryPart) {
  const int n = 6;
  Matrix hm = random_symmetric(n, 81, 0.5), sm = random_symmetric(n, 82, 0.05, 1.0), h_mo(n, n), u(n, n);
  KernelWorkspace ws;
  ASSERT_EQ(diag_hm(hm, sm, h_mo, u, ws), 0);
  EXPECT_LT(max_difference(times(times(transpose(u), sm), u), identity(n)), 1e-13);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) EXPECT_LT(std::abs(h_mo(i, j)), i == j ? 1e3 : 1e-13);
  for (int a = 2; a <= n; ++a) EXPECT_LT(h_mo(a - 1, a - 1).real(), h_mo(a, a).real());
  Matrix complex_hm = hm, h_mo2(n, n), u2(n, n);
  complex_hm(1, 2) += complex(0.0, 0.25);
  ASSERT_EQ(diag_hm(complex_hm, sm, h_mo2, u2, ws), 0);
  EXPECT_EQ(max_difference(u2, u), 0.0);
  EXPECT_LT(max_difference(h_mo2, times(times(transpose(u), complex_hm), u)), 1e-13);
  EXPECT_GT(max_difference(h_mo2, h_mo), 1e-3);
}

// An overlap that is not positive definite: the eigen-solver's code comes
// back and the outputs are left as they were.
TEST(DiagHm, FailedEigenproblemLeavesOutputs) {
  Matrix hm = identity(2), sm = identity(2), h_mo(2, 2), u(2, 2);
  sm(2, 2) = -1.0;
  h_mo.fill(complex(5.0, 5.0));
  u.fill(complex(6.0, 6.0));
  KernelWorkspace ws;
  EXPECT_GT(diag_hm(hm, sm, h_mo, u, ws), 4);  // above 2n: the overlap's leading minor
  EXPECT_EQ(h_mo(1, 2), complex(5.0, 5.0));
  EXPECT_EQ(u(2, 1), complex(6.0, 6.0));
}

}  // namespace

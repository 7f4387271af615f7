#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/dense_matrix.h"
#include "transport/phonon/force_constants.h"
#include "transport/phonon_junction.h"

using namespace cmn;
using namespace transport;

namespace {

using transport::scale_force_constant;
using transport::scaled_force_constants;

// Eigenvalues of K x = lambda M x, ascending.
std::vector<double> eigenvalues(Mat<double> k, const std::vector<double>& mass) {
  const int n = k.rows();
  Mat<double> m(n, n);
  for (int i = 1; i <= n; ++i) m(i, i) = mass[std::size_t(i) - 1];
  std::vector<double> w(static_cast<std::size_t>(n)), extra(static_cast<std::size_t>(n));
  int ier = 0;
  ewevge(n, n, n, k.data(), m.data(), w.data(), extra.data(), 0, -1, ier);
  EXPECT_EQ(ier, 0);
  return w;
}

TEST(ForceConstants, TriangleFillsBothHalves) {
  const Mat<double> k = scaled_force_constants({1, 2, 3, 4, 5, 6}, 3);
  const double expected[3][3] = {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(k(i, j), scale_force_constant(expected[i - 1][j - 1])) << i << "," << j;
}

// A three-atom chain with different springs per direction and masses 12, 16
// and 1: after the scaling the eigenvalues of M^-1 K are the squared mode
// energies in Hartree^2 that vibrel's conversion (eigenvalue -> angular
// frequency -> wavenumber -> Hartree) gives; the two sets of constants
// agree to a few parts in a million.
TEST(ForceConstants, ScaledEigenvaluesAreSquaredModeEnergiesInHartree) {
  phonon_testing::Junction j;
  j.natmol = 3;
  j.mass = {12.0, 16.0, 1.0};
  j.springs = {{1, 2, {0.45, 0.05, 0.02}}, {2, 3, {0.3, 0.07, 0.01}}};
  const Mat<double> k = j.hessian();
  std::vector<double> triangle;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= r; ++c) triangle.push_back(k(r, c));
  std::vector<double> mass;
  for (double m : j.mass) mass.insert(mass.end(), 3, m);

  const std::vector<double> bare = eigenvalues(k, mass);
  const std::vector<double> scaled = eigenvalues(scaled_force_constants(triangle, 9), mass);
  for (std::size_t i = 0; i < bare.size(); ++i) {
    const double expected = phonon_testing::phonon_unit(bare[i]);
    EXPECT_NEAR(scaled[i], expected, 1e-5 * std::abs(expected) + 1e-20) << "mode " << i + 1;
  }
}

TEST(ForceConstants, MassesPerDegreeOfFreedomFromTheAtomTypes) {
  const std::vector<int> izp = {2, 1, 2};
  const std::vector<double> xm = {1.0, 12.0};
  EXPECT_EQ(transport::dof_masses(2, izp, xm), (std::vector<double>{12, 12, 12, 1, 1, 1}));
  EXPECT_THROW(transport::dof_masses(4, izp, xm), std::out_of_range);  // more atoms than the structure
}

}  // namespace

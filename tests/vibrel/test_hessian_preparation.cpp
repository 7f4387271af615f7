// Symmetrisation, projection of translations and rotations, and the energy
// report of the rigid-motion vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vibrel/hessian_preparation.h"
#include "vibrel/rigid_motions.h"
#include "vibrel_fixture.h"

using namespace cmn;
using namespace vibrel;

using vibrel_test::make_input;

namespace {

TEST(HessianPreparation, SignedGeometricMean) {
  struct Case {
    double upper, lower, expected;
    bool negative_zero;
  };
  const Case cases[] = {
      {0.5, 0.3, std::sqrt(0.15), false},
      {-0.5, -0.3, -std::sqrt(0.15), false},
      {0.5, -0.3, 0.0, false},
      {-0.5, 0.3, 0.0, false},
      {0.0, 0.3, 0.0, false},
      {0.4, 0.0, 0.0, true},  // a zero lower element gives the negative sign
      {2.0, 8.0, 4.0, false},
      {-2.0, -8.0, -4.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.upper) + " / " + std::to_string(c.lower));
    std::vector<double> h = {7.0, c.lower, c.upper, -3.0};  // column order: H(2,1) = lower, H(1,2) = upper
    symmetrize_hessian(2, RealView(h.data(), 2, 2));
    EXPECT_EQ(h[0], 7.0);
    EXPECT_EQ(h[3], -3.0);
    for (double x : {h[1], h[2]}) {
      EXPECT_NEAR(x, c.expected, 1e-15);
      if (c.expected == 0.0) {
        EXPECT_EQ(std::signbit(x), c.negative_zero);
      }
    }
  }
}

// P^T H P with P = I - T T^T M, against plain matrix products.
TEST(HessianPreparation, ProjectionRemovesRigidMotions) {
  auto v = make_input({{12.0, {0, 0, 0}}, {14.0, {2.4, 0.2, -0.4}}, {1.0, {-0.8, 1.9, 0.6}}, {19.0, {0.4, -0.9, 2.6}}});
  StringSink out;
  rigid_motion_vectors(*v, out);
  ASSERT_EQ(v->ntr, 6);
  const int n = v->n3;

  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> h(n * n), scratch(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) h[i + n * j] = h[j + n * i] = u(gen);

  std::vector<double> p(n * n), hp(n * n), expected(n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = i == j ? 1.0 : 0.0;
      for (int t = 1; t <= v->ntr; ++t) s -= v->tr(i + 1, t) * v->tr(j + 1, t) * v->over(j + 1, j + 1);
      p[i + n * j] = s;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += h[i + n * k] * p[k + n * j];
      hp[i + n * j] = s;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) expected[i + n * j] += p[k + n * i] * hp[k + n * j];

  project_rigid_motions(n, v->ntr, RealView(h.data(), n, n), v->over, v->tr, RealView(scratch.data(), n, n));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(h[i + n * j], expected[i + n * j], 1e-13);
      EXPECT_NEAR(h[i + n * j], h[j + n * i], 1e-13);
    }
  }
  // The rigid motions are null directions of the projected Hessian.
  for (int t = 1; t <= v->ntr; ++t)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += h[i + n * k] * v->tr(k + 1, t);
      EXPECT_NEAR(s, 0.0, 1e-13);
    }
}

// t^T H t for each kept vector, in G16.8: fixed notation from 0.1 on,
// exponent form below.
TEST(HessianPreparation, RigidMotionEnergyReport) {
  std::vector<double> h = {2.0, 0.0, 0.0, 0.0, 4e-20, 0.0, 0.0, 0.0, -8.0};
  std::vector<double> t = {0.5, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.5};
  StringSink out;
  report_rigid_motion_energy(3, 3, RealView(h.data(), 3, 3), RealView(t.data(), 3, 3), out);
  EXPECT_EQ(out.str(),
            "   0.50000000     should be zero\n"
            "   0.10000000E-19 should be zero\n"
            "   -2.0000000     should be zero\n");
}

}  // namespace

// Translation and rotation vectors in the mass metric, and inversion
// partners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vibrel/rigid_motions.h"
#include "vibrel_fixture.h"

using namespace cmn;
using namespace vibrel;

using vibrel_test::make_input;
using vibrel_test::PointMass;

namespace {

const std::string dependency = " Linear dependency in rotational modes, assuming linear molecule\n \n";

// Returns s repeated n times; n = 0 gives the empty output expected of shapes that keep all six
// vectors.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Squared mass-metric length of what remains of v after removing its
// components along the kept vectors.
double residual2(const VibrelInput& v, const std::vector<double>& x) {
  std::vector<double> r = x;
  for (int t = 1; t <= v.ntr; ++t) {
    double p = 0.0;
    // p is the inner product of x with kept vector t, weighted by the diagonal of over (the
    // masses); subtracting p times that vector removes its component, which is a true projection
    // only because the kept vectors are orthonormal in this metric, as the test checks before
    // calling this.
    for (int q = 1; q <= v.n3; ++q) p += v.over(q, q) * v.tr(q, t) * x[q - 1];
    for (int q = 1; q <= v.n3; ++q) r[q - 1] -= p * v.tr(q, t);
  }
  double s = 0.0;
  for (int q = 1; q <= v.n3; ++q) s += v.over(q, q) * r[q - 1] * r[q - 1];
  return s;
}

// A point has no rotation and a line none about its own axis, so six vectors remain for a
// non-linear shape, five for a linear one along any direction and three for a single atom.
TEST(RigidMotions, KeptVectorsPerShape) {
  struct Case {
    const char* name;
    std::vector<PointMass> atoms;
    int ntr;
  };
  const Case cases[] = {
      {"bent", {{16.0, {0.0, 0.0, 0.2}}, {1.0, {0.0, 1.4, -0.9}}, {2.0, {0.0, -1.4, -0.9}}}, 6},
      {"non-planar",
       {{12.0, {0, 0, 0}}, {14.0, {2.4, 0.2, -0.4}}, {1.0, {-0.8, 1.9, 0.6}}, {19.0, {0.4, -0.9, 2.6}}},
       6},
      {"linear along z", {{12.0, {0, 0, 0}}, {16.0, {0, 0, 2.2}}, {32.0, {0, 0, -2.9}}}, 5},
      {"linear along a diagonal", {{12.0, {0, 0, 0}}, {16.0, {1.1, 1.1, 1.1}}, {1.0, {-2.0, -2.0, -2.0}}}, 5},
      {"diatomic", {{14.0, {0.3, 0.0, 0.0}}, {16.0, {-1.9, 0.0, 0.0}}}, 5},
      {"single atom", {{7.0, {1.0, 2.0, 3.0}}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = make_input(c.atoms);
    StringSink out;
    rigid_motion_vectors(*v, out);
    EXPECT_EQ(v->ntr, c.ntr);
    EXPECT_EQ(out.str(), repeat(dependency, 6 - c.ntr));

    // Translations first, then orthonormal in the mass metric.
    for (int q = 1; q <= v->n3; ++q)
      for (int t = 1; t <= 3; ++t)
        EXPECT_NEAR(v->tr(q, t), (q - 1) % 3 + 1 == t ? 1.0 / std::sqrt(v->total_mass) : 0.0, 1e-15);
    for (int s = 1; s <= v->ntr; ++s)
      for (int t = 1; t <= v->ntr; ++t) {
        double p = 0.0;
        for (int q = 1; q <= v->n3; ++q) p += v->over(q, q) * v->tr(q, s) * v->tr(q, t);
        EXPECT_NEAR(p, s == t ? 1.0 : 0.0, 1e-12);
      }
    // Every rigid rotation about the centre of mass lies in their span.
    for (int axis = 0; axis < 3; ++axis) {
      std::vector<double> rot(v->n3);
      for (int a = 0; a < v->nat; ++a) {
        const double r[3] = {v->rgr(3 * a + 1), v->rgr(3 * a + 2), v->rgr(3 * a + 3)};
        // i and j are the other two axes in cyclic order, so each atom moves by axis x r: for the
        // z axis, (-y, x, 0) in centre-of-mass coordinates.
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        rot[3 * a + i] = -r[j];
        rot[3 * a + j] = r[i];
      }
      EXPECT_NEAR(residual2(*v, rot), 0.0, 1e-20);
    }
  }
}

// ioppo(i) is the atom that inversion through the centre of mass carries atom i onto; partners are
// compared only in the cases where inversion is found.
TEST(RigidMotions, InversionPartners) {
  struct Case {
    const char* name;
    std::vector<PointMass> atoms;
    bool found;
    std::vector<int> partners;
  };
  const Case cases[] = {
      {"rhombus",
       {{14.0, {2.3, 0, 0}}, {14.0, {-2.3, 0, 0}}, {1.0, {0, 1.5, 0}}, {1.0, {0, -1.5, 0}}},
       true,
       {2, 1, 4, 3}},
      {"atom at the centre is its own partner",
       {{16.0, {0, 0, -2.2}}, {12.0, {0, 0, 0}}, {16.0, {0, 0, 2.2}}},
       true,
       {3, 2, 1}},
      // One oxygen moved sideways by d moves the centre of mass by 16d/44:
      // the carbon is then 32d/44 from its own mirror image, the oxygens
      // 12d/44 from each other's (limit 0.01 Bohr: d = 0.01375).
      {"carbon 0.0095 Bohr from its mirror image",
       {{16.0, {0, 0, -2.2}}, {12.0, {0, 0, 0}}, {16.0, {0, 0.013, 2.2}}},
       true,
       {3, 2, 1}},
      {"carbon 0.0105 Bohr from its mirror image",
       {{16.0, {0, 0, -2.2}}, {12.0, {0, 0, 0}}, {16.0, {0, 0.0145, 2.2}}},
       false,
       {}},
      {"masses differ by 2e-4", {{16.0, {0, 0, -2.2}}, {16.0002, {0, 0, 2.2}}}, false, {}},
      {"water-like", {{16.0, {0.0, 0.0, 0.2}}, {1.0, {0.0, 1.4, -0.9}}, {1.0, {0.0, -1.4, -0.9}}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = make_input(c.atoms);
    StringSink out;
    find_inversion_partners(*v, out);
    // Mirrored positions alone are not enough: a mass difference of 2e-4 also makes the search
    // fail.
    EXPECT_EQ(v->inversion, c.found);
    EXPECT_EQ(out.str(), c.found ? " Inversion symmetry found\n \n" : " No inversion symmetry found\n \n");
    for (std::size_t i = 0; i < c.partners.size(); ++i) EXPECT_EQ(v->ioppo(int(i) + 1), c.partners[i]);
  }
}

}  // namespace

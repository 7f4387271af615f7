#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "transport/chain_contacts.h"
#include "transport/negf/surface_green.h"
#include "transport/quad_surface.h"
#include "transport/spd_chain.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Every element of plane k of gs outside rows/columns 1..inner is the identity's.
void expect_identity_outside(const ComplexStack& gs, int k, int inner) {
  const ConstComplexView g = gs.plane(k);
  for (int j = 1; j <= g.cols(); ++j)
    for (int i = 1; i <= g.rows(); ++i)
      if (i > inner || j > inner) {
        EXPECT_EQ(g(i, j), complex(i == j ? 1.0 : 0.0, 0.0)) << i << " " << j;
      }
}

// The decimation against the analytic surface function of a one-orbital
// chain, in the band, outside it on both sides and near a band edge. The
// contact block has room for more orbitals than it uses.
TEST(SurfaceGreen, ChainMatchesAnalyticRootOfQuadratic) {
  const Chain chain{0.02, -0.1};
  const complex energies[] = {{0.0, 1e-4}, {0.15, 1e-3}, {-0.17, 1e-5}, {0.35, 1e-3}, {-0.4, 1e-6}, {0.2199, 1e-4}};
  KernelWorkspace ws;
  for (const complex z : energies) {
    ComplexStack hc(4, 4, 1), sc(4, 4, 1), gs(4, 4, 1);
    chain.fill(hc, sc, 1, 2);
    const ContactShape shape{2, 0, false};
    EXPECT_TRUE(surface_green(z, hc, sc, gs, {&shape, 1}, ws).ok());
    const complex g = gs.plane(1)(1, 1), expected = chain.surface(z);
    EXPECT_LT(std::abs(g - expected), 1e-8 * std::abs(expected)) << z;
    const complex residual = chain.t * chain.t * g * g - (z - chain.e) * g + 1.0;
    EXPECT_LT(std::abs(residual), 1e-8) << z;
    EXPECT_LT(g.imag(), 0.0);
    expect_identity_outside(gs, 1, 1);
  }
}

// A bound layer of one more chain site: the block over the bound layer and
// layer 1 is the inverse of [z - e, -t; -t, g^-1] with g the chain's surface
// function, whose determinant is g^-2 since g (z - e - t^2 g) = 1: the bound
// site sees the chain's surface function g again, the coupling element is
// t g^2 and layer 1's element (z - e) g^2.
TEST(SurfaceGreen, ChainBoundLayerIsOneMoreSite) {
  const Chain chain{0.0, -0.1};
  const complex z(0.05, 1e-4);
  ComplexStack hc(3, 3, 1), sc(3, 3, 1), gs(3, 3, 1);
  chain.fill(hc, sc, 1, 3);
  const ContactShape shape{3, 1, false};
  KernelWorkspace ws;
  EXPECT_TRUE(surface_green(z, hc, sc, gs, {&shape, 1}, ws).ok());
  const complex g = chain.surface(z);
  const ComplexView out = gs.plane(1);
  const complex coupling = chain.t * g * g, layer1 = (z - chain.e) * g * g;
  EXPECT_LT(std::abs(out(1, 1) - g), 1e-8 * std::abs(g));
  EXPECT_LT(std::abs(out(1, 2) - coupling), 1e-8 * std::abs(coupling));
  EXPECT_LT(std::abs(out(2, 1) - coupling), 1e-8 * std::abs(coupling));
  EXPECT_LT(std::abs(out(2, 2) - layer1), 1e-8 * std::abs(layer1));
  expect_identity_outside(gs, 1, 2);
}

// A random contact of two-orbital principal layers with a two-orbital bound
// layer and an odd count after it (layer 2 holds a third orbital, never
// read: its elements are NaN). g1 satisfies the Dyson equation of the
// semi-infinite lead, g1 = (eps - alpha g1 beta)^-1, and the bound-layer
// block equals (A - B g1 C)^-1.
TEST(SurfaceGreen, RandomLayersWithBoundLayerAndUnusedOrbital) {
  const int mb = 2, p = 2, ncdim = mb + 2 * p + 1, ncdimmax = 8;
  const complex z(0.3, 0.05);
  Matrix h = random_symmetric(ncdim, 11, 0.3), s = random_symmetric(ncdim, 12, 0.05, 1.0);
  ComplexStack hc(ncdimmax, ncdimmax, 2), sc(ncdimmax, ncdimmax, 2), gs(ncdimmax, ncdimmax, 2);
  for (int j = 1; j <= ncdim; ++j) {
    for (int i = 1; i <= ncdim; ++i) {
      const bool unused = i == ncdim || j == ncdim;
      hc.plane(2)(i, j) = unused ? complex(nan_value, nan_value) : h(i, j);
      sc.plane(2)(i, j) = unused ? complex(nan_value, nan_value) : s(i, j);
    }
  }
  const ContactShape shapes[] = {{3, 0, true}, {ncdim, mb, false}};
  KernelWorkspace ws;
  EXPECT_TRUE(surface_green(z, hc, sc, gs, shapes, ws).ok());

  // Blocks of z S - H: bound layer (b), layer 1 (1), layer 2 (2).
  const auto block = [&](int i0, int j0, int m, int n) {
    Matrix out(m, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= m; ++i) out(i, j) = z * s(i0 + i - 1, j0 + j - 1) - h(i0 + i - 1, j0 + j - 1);
    return out;
  };
  Matrix eps = block(mb + 1, mb + 1, p, p), alpha = block(mb + 1, mb + p + 1, p, p);
  Matrix beta = transpose(alpha);  // real symmetric blocks: the conjugate of (conj(z) S - H)^T
  // Decimate once more by hand: g1 from the bound-layer-free lead.
  ComplexStack lead_h(2 * p, 2 * p, 1), lead_s(2 * p, 2 * p, 1), lead_g(2 * p, 2 * p, 1);
  for (int j = 1; j <= 2 * p; ++j)
    for (int i = 1; i <= 2 * p; ++i) {
      lead_h.plane(1)(i, j) = h(mb + i, mb + j);
      lead_s.plane(1)(i, j) = s(mb + i, mb + j);
    }
  const ContactShape lead{2 * p, 0, false};
  EXPECT_TRUE(surface_green(z, lead_h, lead_s, lead_g, {&lead, 1}, ws).ok());
  Matrix g1 = copy_of(lead_g.plane(1).block(1, 1, p, p));
  const Matrix dyson = inverse_of(combine(1.0, eps, -1.0, times(times(alpha, g1), beta)));
  EXPECT_LT(max_difference(g1, dyson), 1e-9 * max_modulus(g1));

  // Bound layer: (A - B g1 C)^-1 with B, C its couplings to layer 1.
  const Matrix a = block(1, 1, mb, mb), b = block(1, mb + 1, mb, p), c = block(mb + 1, 1, p, mb);
  const Matrix bound = inverse_of(combine(1.0, a, -1.0, times(times(b, g1), c)));
  const ComplexView out = gs.plane(2);
  EXPECT_LT(max_difference(out.block(1, 1, mb, mb), bound), 1e-9 * max_modulus(bound));
  expect_identity_outside(gs, 2, mb + p);

  // The fictitious contact beside it: the wide-band constant on all places.
  for (int j = 1; j <= ncdimmax; ++j)
    for (int i = 1; i <= ncdimmax; ++i)
      EXPECT_EQ(gs.plane(1)(i, j), i == j ? complex(0.0, -5.984098158416002) : complex(0.0, 0.0));
}

// Layers that do not couple (H12 = S12 = 0): the test passes in iteration 1
// and g1 is the isolated layer's (z S11 - H11)^-1.
TEST(Decimation, UncoupledLayersConvergeAtOnce) {
  const int p = 3;
  const complex z(-0.2, 0.01);
  Matrix h = random_symmetric(2 * p, 4, 0.5), s = random_symmetric(2 * p, 5, 0.05, 1.0);
  for (int j = p + 1; j <= 2 * p; ++j)
    for (int i = 1; i <= p; ++i) h(i, j) = h(j, i) = s(i, j) = s(j, i) = 0.0;
  Matrix g1(p, p);
  KernelWorkspace ws;
  EXPECT_EQ(decimation2(z, h, s, 1, p + 1, p, g1, ws).count, 1);
  Matrix isolated(p, p);
  for (int j = 1; j <= p; ++j)
    for (int i = 1; i <= p; ++i) isolated(i, j) = z * s(i, j) - h(i, j);
  EXPECT_LT(max_difference(g1, inverse_of(isolated)), 1e-12);
}

// A real energy inside the band never decays the couplings: the loop stops
// at its limit and reports it; with a broadening it converges well before.
TEST(Decimation, LimitReachedInsideBandWithoutBroadening) {
  const Chain chain{0.0, -0.1};
  ComplexStack hc(2, 2, 1), sc(2, 2, 1);
  chain.fill(hc, sc, 1, 2);
  Matrix g1(1, 1);
  KernelWorkspace ws;
  EXPECT_EQ(decimation2({0.05, 0.0}, hc.plane(1), sc.plane(1), 1, 2, 1, g1, ws).count, 0);
  EXPECT_TRUE(std::isfinite(g1(1, 1).real()));
  const int count = decimation2({0.05, 1e-3}, hc.plane(1), sc.plane(1), 1, 2, 1, g1, ws).count;
  EXPECT_GT(count, 1);
  EXPECT_LT(count, 40);
}

// No principal layer to decimate (plsize 0): the contact keeps the identity,
// as in cluster mode's one-orbital zero block.
TEST(SurfaceGreen, NoPrincipalLayerKeepsIdentity) {
  ComplexStack hc(3, 3, 3), sc(3, 3, 3), gs(3, 3, 3);
  gs.fill(complex(9.0, 9.0));
  const ContactShape shapes[] = {{1, 0, false}, {3, 2, false}, {2, 1, false}};
  for (int k = 2; k <= 3; ++k) hc.plane(k)(1, 1) = sc.plane(k)(1, 1) = 1.0;
  KernelWorkspace ws;
  EXPECT_TRUE(surface_green({0.1, 0.01}, hc, sc, gs, shapes, ws).ok());
  for (int k = 1; k <= 3; ++k) expect_identity_outside(gs, k, 0);
}

// The spd chain as one contact: two atoms, principal layers of one atom.
struct SpdContact {
  static constexpr int p = SpdChain::orbitals;
  ComplexStack hc{2 * p, 2 * p, 1}, sc{2 * p, 2 * p, 1}, gs{2 * p, 2 * p, 1};
  ContactShape shape{2 * p, 0, false};
  SpdContact() { SpdChain::fill(hc, sc, 1, 2); }
  // z = E + i eta from eV, as the grid forms it.
  static complex energy(double e, double eta) { return {e / 27.2114, eta / 27.2114}; }
  Matrix reference(complex z) const { return quad_surface_green(z, hc.plane(1), sc.plane(1), 1, p + 1, p); }
  ComplexView g1() { return gs.plane(1).block(1, 1, p, p); }
};

// At the spd chain's bad energy the decimation with explicit inverses
// leaves an error of about 1e-3 of |g1| (how much depends on the BLAS
// kernel) and fails the check; the decimation with solves comes far
// closer. surface_green refines g1 to the reference within rounding, so
// that it no longer depends on the kernel, also with broadenings so small
// that the first route's g1 cannot be refined on some kernels and the
// second route's is.
TEST(SurfaceGreen, NearlySingularBulkBlockIsRefinedToTheReference) {
  SpdContact c;
  KernelWorkspace ws;
  const int p = SpdContact::p;
  const ConstComplexView h = c.hc.plane(1), s = c.sc.plane(1);
  const complex z = SpdContact::energy(SpdChain::bad_energy, 1e-9);
  const Matrix reference = c.reference(z);
  Matrix first(p, p), second(p, p);
  ASSERT_TRUE(decimation2(z, h, s, 1, p + 1, p, first, ws).status.ok());
  EXPECT_GT(max_difference(first, reference), 1e-5 * max_modulus(reference));
  const double first_residual = check_surface(z, h, s, 1, p + 1, p, first, ws).residual;
  EXPECT_GT(first_residual, surface_check_tolerance);
  ASSERT_TRUE(decimation2(z, h, s, 1, p + 1, p, second, ws, BulkInverse::linear_solve).status.ok());
  EXPECT_LT(check_surface(z, h, s, 1, p + 1, p, second, ws).residual, 0.01 * first_residual);

  for (const double eta : {1e-9, 3e-11, 1e-11}) {
    SCOPED_TRACE(eta);
    const complex ze = SpdContact::energy(SpdChain::bad_energy, eta);
    const SurfaceStatus status = surface_green(ze, c.hc, c.sc, c.gs, {&c.shape, 1}, ws);
    ASSERT_TRUE(status.ok());
    EXPECT_LT(status.check.residual, 1e-14);
    const Matrix expected = c.reference(ze);
    EXPECT_LT(max_difference(c.g1(), expected), 1e-13 * max_modulus(expected));
    expect_identity_outside(c.gs, 1, p);
  }
}

// Energies whose decimation goes well, in the bands, in a gap, just beside
// the bad energy and with a wide broadening: the first route's g1 is kept
// to the bit, and it matches the reference.
TEST(SurfaceGreen, PointsThatPassTheCheckKeepTheFirstRoute) {
  struct Case {
    double e, eta;  // eV
  };
  const Case cases[] = {{-8.35, 1e-9}, {-1.2, 1e-9}, {-3.0, 1e-9}, {SpdChain::bad_energy + 1e-3, 1e-9}, {-5.5, 1e-3}};
  SpdContact c;
  KernelWorkspace ws;
  const int p = SpdContact::p;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.e);
    const complex z = SpdContact::energy(k.e, k.eta);
    Matrix first(p, p);
    ASSERT_TRUE(decimation2(z, c.hc.plane(1), c.sc.plane(1), 1, p + 1, p, first, ws).status.ok());
    ASSERT_TRUE(surface_green(z, c.hc, c.sc, c.gs, {&c.shape, 1}, ws).ok());
    for (int j = 1; j <= p; ++j)
      for (int i = 1; i <= p; ++i) EXPECT_EQ(c.g1()(i, j), first(i, j)) << i << " " << j;
    const Matrix reference = c.reference(z);
    EXPECT_LT(max_difference(first, reference), 1e-9 * max_modulus(reference));
  }
}

// The check on the one-orbital chain, whose quadratic t^2 g^2 - (z - e) g +
// 1 = 0 has the retarded root and a second one, 1 / (t^2 g): only the
// retarded root with Im z > 0 passes; a relative error of 1e-6 shows in
// the residual, the second root only in the sign of its spectral function.
// On the real axis there is no retarded limit to hold the decimation to,
// and the check passes whatever g is.
TEST(SurfaceGreen, CheckTellsTheRetardedRootFromOthers) {
  const Chain chain{0.0, -0.1};
  ComplexStack hc(2, 2, 1), sc(2, 2, 1);
  chain.fill(hc, sc, 1, 2);
  const complex z(0.05, 1e-4), g = chain.surface(z), other = 1.0 / (chain.t * chain.t * g);
  struct Case {
    const char* what;
    complex z, g;
    bool passed, retarded;
  };
  const Case cases[] = {
      {"retarded root", z, g, true, true},
      {"second root", z, other, false, false},
      {"retarded root off by 1e-6", z, g * (1.0 + 1e-6), false, true},
      {"not a number", z, complex(nan_value, 0.0), false, false},
      {"real energy", complex(0.05, 0.0), complex(nan_value, 0.0), true, true},
  };
  KernelWorkspace ws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix g1(1, 1);
    g1(1, 1) = c.g;
    const SurfaceCheck check = check_surface(c.z, hc.plane(1), sc.plane(1), 1, 2, 1, g1, ws);
    EXPECT_EQ(check.passed(), c.passed) << check.residual;
    EXPECT_EQ(check.retarded, c.retarded);
  }
  Matrix g1(1, 1);
  g1(1, 1) = other;
  EXPECT_LT(check_surface(z, hc.plane(1), sc.plane(1), 1, 2, 1, g1, ws).residual, 1e-14);
}

// A contact whose overlap is negative definite has no retarded surface
// function: every route ends on a g1 whose spectral function is negative,
// and surface_green reports that contact (after a sound first one).
TEST(SurfaceGreen, ContactThatNoRouteSatisfiesIsReported) {
  const Chain chain{0.0, -0.1};
  ComplexStack hc(2, 2, 2), sc(2, 2, 2), gs(2, 2, 2);
  chain.fill(hc, sc, 1, 2);
  chain.fill(hc, sc, 2, 2);
  for (int i = 1; i <= 2; ++i) sc.plane(2)(i, i) = -1.0;
  const ContactShape shapes[] = {{2, 0, false}, {2, 0, false}};
  KernelWorkspace ws;
  const SurfaceStatus status = surface_green({0.05, 1e-4}, hc, sc, gs, shapes, ws);
  EXPECT_TRUE(status.inversion.ok());
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.contact, 2);
  EXPECT_FALSE(status.check.retarded);
}

TEST(SurfaceGreen, LayoutOutsideItsBlockIsRefused) {
  ComplexStack hc(3, 3, 1), sc(3, 3, 1), gs(3, 3, 1);
  KernelWorkspace ws;
  const ContactShape too_big{4, 0, false}, bound_too_big{2, 3, false};
  EXPECT_THROW((void)surface_green({0.0, 0.1}, hc, sc, gs, {&too_big, 1}, ws), std::invalid_argument);
  EXPECT_THROW((void)surface_green({0.0, 0.1}, hc, sc, gs, {&bound_too_big, 1}, ws), std::invalid_argument);
}

}  // namespace

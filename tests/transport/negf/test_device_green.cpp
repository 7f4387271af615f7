#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/allocation_failure.h"
#include "transport/negf/device_green.h"
#include "transport/negf/distribution.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

// A device of n orbitals with two contacts whose self-energies are complex
// symmetric with broadening (as tau g tau^T of real couplings is), contact 1
// on orbitals 1 and 2, contact 2 on orbitals 3 and 5 (so the lesser and
// greater products run on those orbitals alone unless a phonon
// self-energy fills the rest).
struct Device {
  static constexpr int n = 5;
  Matrix hm = random_symmetric(n, 31, 0.2), sm = random_symmetric(n, 32, 0.03, 1.0);
  ComplexStack selfener{n, n, 2};
  Matrix none{n, n};
  KernelWorkspace ws;

  Device() {
    for (int k = 1; k <= 2; ++k) {
      Matrix a = random_matrix(n, 2, 40 + k, 0.3);
      for (int i = 1; i <= n; ++i)
        if (k == 1 ? i > 2 : i != 3 && i != 5) a(i, 1) = a(i, 2) = 0.0;
      // sigma = a diag(-i) a^T: complex symmetric, Im on the diagonal < 0.
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          for (int m = 1; m <= 2; ++m) selfener.plane(k)(i, j) += a(i, m).real() * complex(0.0, -0.5) * a(j, m).real();
    }
  }
  Matrix retarded(complex z, In phonon) {
    Matrix g(n, n);
    EXPECT_TRUE(greenr(z, selfener, phonon, hm, sm, g, ws).ok());
    return g;
  }
};

TEST(Greenr, WithoutSelfEnergiesIsInverseOfZsMinusH) {
  Device d;
  const complex z(0.07, 0.001);
  ComplexStack no_contacts(Device::n, Device::n, 0);
  Matrix g(Device::n, Device::n);
  EXPECT_TRUE(greenr(z, no_contacts, d.none, d.hm, d.sm, g, d.ws).ok());
  EXPECT_LT(max_difference(g, inverse_of(combine(z, d.sm, -1.0, d.hm))), 1e-12);
  // With contacts and a retarded phonon self-energy: (z S - H - S1 - S2 - Sph)^-1.
  Matrix ph = random_matrix(Device::n, Device::n, 33, 0.01);
  Matrix sum = combine(1.0, combine(1.0, d.selfener.plane(1), 1.0, d.selfener.plane(2)), 1.0, ph);
  Matrix expected = inverse_of(combine(1.0, combine(z, d.sm, -1.0, d.hm), -1.0, sum));
  EXPECT_LT(max_difference(d.retarded(z, ph), expected), 1e-12 * max_modulus(expected));
}

// Without phonons and at a real energy, G> - G< = G (S> - S<) G^H =
// G (2i Im (S1 + S2)) G^H = G - G^H for complex symmetric contact
// self-energies, whatever the occupations; and G< = G S< G^H by definition.
TEST(LesserGreater, SpectralIdentityWithoutPhonons) {
  Device d;
  const double energies[] = {-0.3, 0.0, 0.02, 0.05, 0.4};
  for (const double e : energies) {
    const complex z(e, 0.0);
    Matrix g = d.retarded(z, d.none);
    const ContactOccupations occ{0.04, -0.01, 300.0};
    Matrix less(Device::n, Device::n), great(Device::n, Device::n);
    greenless(z, occ, d.selfener, d.none, g, less, d.ws);
    greengreater(z, occ, d.selfener, d.none, g, great, d.ws);
    Matrix spectral = combine(1.0, g, -1.0, adjoint(g));
    EXPECT_LT(max_difference(combine(1.0, great, -1.0, less), spectral), 1e-12 * max_modulus(spectral)) << e;

    const double kt = thermal_energy(occ.telec);
    const double f1 = fermi_f(e, occ.mu1, kt), f2 = fermi_f(e, occ.mu2, kt);
    Matrix sigma_less(Device::n, Device::n);
    for (int j = 1; j <= Device::n; ++j)
      for (int i = 1; i <= Device::n; ++i)
        sigma_less(i, j) =
            complex(0.0, -2.0) * (f1 * d.selfener.plane(1)(i, j).imag() + f2 * d.selfener.plane(2)(i, j).imag());
    Matrix expected = times(times(g, sigma_less), adjoint(g));
    EXPECT_LT(max_difference(less, expected), 1e-13 + 1e-12 * max_modulus(expected)) << e;
  }
}

// Far below both chemical potentials f1 = f2 = 1 exactly: the greater
// function holds the phonon term alone, G S>ph G^H; far above both the
// lesser one holds G S<ph G^H. With zero phonon terms there no product is
// formed and the result is exactly 0. telec = 0 gives the step occupations.
TEST(LesserGreater, OccupationsOutsideTheWindowLeaveThePhononTermAlone) {
  using Kernel = void (*)(complex, const ContactOccupations&, const ComplexStack&, const ComplexView&,
                          const ComplexView&, const ComplexView&, KernelWorkspace&);
  struct Case {
    const char* what;
    Kernel kernel;
    double e, telec;
  };
  const Case cases[] = {
      {"greater, far below", greengreater, -0.2, 300.0},
      {"greater, below at telec 0", greengreater, -0.011, 0.0},
      {"lesser, far above", greenless, 0.3, 300.0},
      {"lesser, above at telec 0", greenless, 0.041, 0.0},
  };
  Device d;
  Matrix phonon = random_matrix(Device::n, Device::n, 34, 0.01), out(Device::n, Device::n);
  for (const Case& c : cases) {
    const complex z(c.e, 1e-3);
    Matrix g = d.retarded(z, d.none);
    const ContactOccupations occ{0.04, -0.01, c.telec};
    c.kernel(z, occ, d.selfener, phonon, g, out, d.ws);
    EXPECT_LT(max_difference(out, times(times(g, phonon), adjoint(g))), 1e-13) << c.what;
    out.fill(complex(3.0, 3.0));
    c.kernel(z, occ, d.selfener, d.none, g, out, d.ws);
    EXPECT_EQ(max_modulus(out), 0.0) << c.what;
  }
}

// Equal chemical potentials: S< = -2i f Im (S1 + S2), S> has 1 - f.
TEST(LesserGreater, EqualPotentialsScaleTheBroadening) {
  Device d;
  const complex z(0.0118, 0.0);
  const ContactOccupations occ{0.012, 0.012, 100.0};
  const double f = fermi_f(z.real(), 0.012, thermal_energy(100.0));
  ASSERT_GT(f, 0.1);
  ASSERT_LT(f, 0.9);
  Matrix g = d.retarded(z, d.none);
  Matrix less(Device::n, Device::n), great(Device::n, Device::n);
  greenless(z, occ, d.selfener, d.none, g, less, d.ws);
  greengreater(z, occ, d.selfener, d.none, g, great, d.ws);
  EXPECT_LT(max_difference(combine(1.0 - f, less, f, great), Matrix(Device::n, Device::n)), 1e-12);
}

TEST(LesserGreater, TwoContactsAreNeeded) {
  Device d;
  ComplexStack one(Device::n, Device::n, 1);
  Matrix g(Device::n, Device::n), out(Device::n, Device::n);
  EXPECT_THROW(greenless({0.0, 0.0}, {}, one, d.none, g, out, d.ws), std::invalid_argument);
  EXPECT_THROW(greengreater({0.0, 0.0}, {}, one, d.none, g, out, d.ws), std::invalid_argument);
}

// One workspace serves devices of several orders in turn (its storage and
// the inversion's workspace grow and are reused) with the results of a
// fresh workspace.
TEST(KernelWorkspace, ServesSeveralOrdersInTurn) {
  KernelWorkspace shared;
  for (const int n : {6, 2, 9, 6}) {
    Matrix hm = random_symmetric(n, 90 + n, 0.3), sm = identity(n), none(n, n), g(n, n), fresh_g(n, n);
    Matrix less(n, n), fresh_less(n, n);
    ComplexStack selfener(n, n, 2);
    for (int k = 1; k <= 2; ++k) selfener.plane(k)(k, k) = complex(0.0, -0.1);
    const complex z(0.05, 0.01);
    EXPECT_TRUE(greenr(z, selfener, none, hm, sm, g, shared).ok());
    greenless(z, {0.1, 0.0, 0.0}, selfener, none, g, less, shared);
    KernelWorkspace fresh;
    EXPECT_TRUE(greenr(z, selfener, none, hm, sm, fresh_g, fresh).ok());
    greenless(z, {0.1, 0.0, 0.0}, selfener, none, fresh_g, fresh_less, fresh);
    EXPECT_EQ(max_difference(g, fresh_g), 0.0) << n;
    EXPECT_EQ(max_difference(less, fresh_less), 0.0) << n;
  }
}

// Storage that cannot be had is reported naming the matrix; the kernel
// stops nothing, and the workspace stays usable.
TEST(KernelWorkspace, StorageBeyondMemoryIsReportedWithItsMessage) {
  KernelWorkspace ws;
  const int huge = 1 << 28;  // 2^56 elements of 16 bytes
  const auto report = [](const std::function<void()>& allocate) {
    try {
      allocate();
    } catch (const cmn::AllocationFailure& failure) {
      return std::string(failure.what());
    }
    return std::string("no report");
  };
  EXPECT_EQ(report([&] { ws.scratch(Slot::tau_g, huge, huge); }), "no space for allocation (TG)");
  EXPECT_EQ(report([&] { ws.real(RealSlot::split, huge, huge); }), "no space for allocation (kernel workspace)");
  EXPECT_EQ(ws.scratch(Slot::tau_g, 2, 3).rows(), 2);
}

}  // namespace

// A perfect one-orbital chain between two chain contacts: the device
// Green's functions and the contact current of a system whose transmission
// is 1 inside the band.
#pragma once

#include <complex>

#include "chain_contacts.h"
#include "common/text/text_file.h"
#include "transport/negf/contact_current.h"
#include "transport/negf/device_green.h"
#include "transport/negf/self_energy.h"
#include "transport/negf/surface_green.h"
#include "transport_testing.h"

using cmn::LineSink;

namespace transport_testing {

// A perfect one-orbital chain: three device sites between two semi-infinite
// chain contacts (decimated, no bound layer), contact 1 on site 1 and
// contact 2 on site 3. Its transmission is 1 inside the band.
struct PerfectChain {
  static constexpr int n = 3;
  Chain chain{0.0, -0.1};
  transport::ContactShape shapes[2] = {{2, 0, false}, {2, 0, false}};
  transport::ComplexStack hc{2, 2, 2}, sc{2, 2, 2}, gs{2, 2, 2}, tm{n, 2, 2}, st{n, 2, 2}, selfener{n, n, 2};
  Matrix hm{n, n}, sm = identity(n), none{n, n}, g{n, n}, less{n, n}, great{n, n};
  transport::KernelWorkspace ws;

  PerfectChain() {
    for (int k = 1; k <= 2; ++k) chain.fill(hc, sc, k, 2);
    for (int i = 1; i < n; ++i) hm(i, i + 1) = hm(i + 1, i) = chain.t;
    tm.plane(1)(1, 1) = chain.t;
    tm.plane(2)(n, 1) = chain.t;
  }
  // Self-energies and the retarded function at z.
  void retarded(std::complex<double> z) {
    EXPECT_TRUE(transport::surface_green(z, hc, sc, gs, shapes, ws).ok());
    transport::selfenergy(z, gs, tm, st, selfener, shapes, ws);
    EXPECT_TRUE(transport::greenr(z, selfener, none, hm, sm, g, ws).ok());
  }
  // dI at energy e, bias window [mu2, mu1], electron temperature telec.
  double current(double e, double mu1, double mu2, double telec, LineSink* rows = nullptr) {
    const std::complex<double> z(e, 1e-7);
    retarded(z);
    transport::greenless(z, {mu1, mu2, telec}, selfener, none, g, less, ws);
    transport::greengreater(z, {mu1, mu2, telec}, selfener, none, g, great, ws);
    return transport::currentot(z, less, great, telec, mu2, selfener.plane(2), rows);
  }
};

}  // namespace transport_testing

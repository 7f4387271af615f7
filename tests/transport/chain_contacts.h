// One-orbital tight-binding chains: the contact blocks of a semi-infinite
// chain (on-site energy e, hopping t between neighbours, orthogonal
// orbitals) and its analytic surface Green's function.
#pragma once

#include <complex>

#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"

namespace transport_testing {

struct Chain {
  double e = 0.0;
  double t = -0.1;

  // The root of t^2 g^2 - (z - e) g + 1 = 0 with Im g < 0 (retarded, Im z > 0).
  std::complex<double> surface(std::complex<double> z) const {
    const std::complex<double> w = z - e;
    const std::complex<double> root = std::sqrt(w * w - 4.0 * t * t);
    const std::complex<double> g1 = (w + root) / (2.0 * t * t), g2 = (w - root) / (2.0 * t * t);
    return g1.imag() < 0.0 ? g1 : g2;
  }

  // Plane k of hc and sc: `sites` consecutive chain sites (the bound layer
  // and the principal layers are all single sites of the chain).
  void fill(transport::ComplexStack& hc, transport::ComplexStack& sc, int k, int sites) const {
    for (int i = 1; i <= sites; ++i) {
      hc.plane(k)(i, i) = e;
      sc.plane(k)(i, i) = 1.0;
      if (i > 1) hc.plane(k)(i, i - 1) = hc.plane(k)(i - 1, i) = t;
    }
  }
};

}  // namespace transport_testing

#include "transport/negf/surface_green.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/dense_matrix.h"
#include "common/matrix_products.h"
#include "transport/negf/elementwise.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// Largest modulus sqrt(re^2 + im^2) over the elements of a; NaN when an
// element is not a number, so that such a coupling never passes the test.
double largest_modulus(const ConstComplexView& a) {
  double m = 0.0;
  for (int j = 1; j <= a.cols(); ++j) {
    const complex* c = a.col(j);
    for (int i = 0; i < a.rows(); ++i) {
      const double v = std::sqrt(c[i].real() * c[i].real() + c[i].imag() * c[i].imag());
      if (std::isnan(v)) return v;
      m = std::max(m, v);
    }
  }
  return m;
}

// z S(i,j) - H(i,j) of a contact block.
complex zs_minus_h(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int i, int j) {
  return z * sc(i, j) - hc(i, j);
}

// Attaches the bound layer (orbitals 1..mb) to principal layer 1 (mb+1..nbl,
// whose surface function g1 gs already holds): gs(1..nbl, 1..nbl) = T^-1.
InversionStatus attach_bound_layer(complex z, const ConstComplexView& hc, const ConstComplexView& sc,
                                   const ComplexView& gs, int mb, int nbl, KernelWorkspace& ws) {
  const ComplexView t = ws.scratch(Slot::bound_layer, nbl, nbl);
  set_diagonal(t, 1.0);
  const ComplexView layer1 = t.block(mb + 1, mb + 1, nbl - mb, nbl - mb);
  copy(gs.block(mb + 1, mb + 1, nbl - mb, nbl - mb), layer1);
  if (const InversionStatus s = ws.invert(layer1); !s.ok()) return s;
  for (int j = 1; j <= mb; ++j)
    for (int i = 1; i <= mb; ++i) t(i, j) = zs_minus_h(z, hc, sc, i, j);
  // The couplings to layer 2 lie outside the inverted block.
  for (int i = 1; i <= mb; ++i) {
    for (int j = mb + 1; j <= nbl; ++j) {
      t(i, j) = zs_minus_h(z, hc, sc, i, j);
      t(j, i) = zs_minus_h(z, hc, sc, j, i);
    }
  }
  const InversionStatus s = ws.invert(t);
  if (s.ok()) copy(t, gs.block(1, 1, nbl, nbl));
  return s;
}

void check_shapes(const ComplexStack& hc, const ComplexStack& sc, const ComplexStack& gs,
                  std::span<const ContactShape> contacts) {
  const int ncdimmax = gs.rows();
  if (gs.cols() != ncdimmax || hc.rows() != ncdimmax || hc.cols() != ncdimmax || sc.rows() != ncdimmax ||
      sc.cols() != ncdimmax || int(contacts.size()) != gs.count() || hc.count() != gs.count() ||
      sc.count() != gs.count())
    throw std::invalid_argument("surface_green: contact blocks of mismatched extents");
  for (const ContactShape& c : contacts)
    if (c.ncdim < 0 || c.ncdim > ncdimmax || c.mbound_end < 0 || c.mbound_end > c.ncdim)
      throw std::invalid_argument("surface_green: contact layout outside its block");
}

}  // namespace

Decimation decimation2(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int first1, int first2,
                       int plsize, const ComplexView& g1, KernelWorkspace& ws) {
  const int p = plsize;
  const int o1 = first1 - 1, o2 = first2 - 1;
  // The couplings to the next layer inward and back side by side, so that
  // one product serves both: hops = [alpha | beta].
  ComplexView eps_bulk = ws.scratch(Slot::eps_bulk, p, p);
  ComplexView eps_surf = ws.scratch(Slot::eps_surf, p, p);
  ComplexView hops = ws.scratch(Slot::hops, p, 2 * p);
  for (int j = 1; j <= p; ++j) {
    for (int i = 1; i <= p; ++i) {
      eps_bulk(i, j) = zs_minus_h(z, hc, sc, o1 + i, o1 + j);
      hops(i, j) = zs_minus_h(z, hc, sc, o1 + i, o2 + j);
      hops(i, p + j) = std::conj(std::conj(z) * sc(o1 + j, o2 + i) - hc(o1 + j, o2 + i));
    }
  }
  copy(eps_bulk, eps_surf);

  ComplexView new_bulk = ws.scratch(Slot::new_bulk, p, p);
  ComplexView new_surf = ws.scratch(Slot::new_surf, p, p);
  ComplexView new_hops = ws.scratch(Slot::new_hops, p, 2 * p);
  const ComplexView x = ws.scratch(Slot::dec_inverse, p, p);
  const ComplexView pq = ws.scratch(Slot::dec_pq, p, 2 * p);              // [P | Q] = X [alpha | beta]
  const ComplexView alpha_pq = ws.scratch(Slot::dec_alpha_pq, p, 2 * p);  // [alpha P | R]
  const ComplexView beta_pq = ws.scratch(Slot::dec_beta_pq, p, 2 * p);    // [beta P | beta Q]
  Decimation result;
  double before = largest_modulus(hops.block(1, p + 1, p, p));
  for (int r = 1; r <= decimation_limit; ++r) {
    const ComplexView alpha = hops.block(1, 1, p, p);
    const ComplexView beta = hops.block(1, p + 1, p, p);
    copy(eps_bulk, x);
    if (result.status = ws.invert(x); !result.status.ok()) return result;
    gemm(x, hops, pq);
    gemm(alpha, pq, alpha_pq);
    gemm(beta, pq, beta_pq);
    const ComplexView r_block = alpha_pq.block(1, p + 1, p, p);
    difference(eps_surf, r_block, new_surf);
    difference(eps_bulk, r_block, new_bulk);
    difference(new_bulk, beta_pq.block(1, 1, p, p), new_bulk);
    copy(alpha_pq.block(1, 1, p, p), new_hops.block(1, 1, p, p));
    copy(beta_pq.block(1, p + 1, p, p), new_hops.block(1, p + 1, p, p));
    const double after = largest_modulus(new_hops.block(1, p + 1, p, p));
    if (before <= decimation_tolerance && after <= decimation_tolerance) {
      result.count = r;
      break;
    }
    std::swap(eps_bulk, new_bulk);
    std::swap(eps_surf, new_surf);
    std::swap(hops, new_hops);
    before = after;
  }
  copy(eps_surf, g1);
  result.status = ws.invert(g1);
  return result;
}

InversionStatus surface_green(complex z, const ComplexStack& hc, const ComplexStack& sc, ComplexStack& gs,
                              std::span<const ContactShape> contacts, KernelWorkspace& ws) {
  check_shapes(hc, sc, gs, contacts);
  for (int k = 1; k <= gs.count(); ++k) {
    const ContactShape& c = contacts[k - 1];
    const ComplexView g = gs.plane(k);
    if (c.fictcont) {
      set_diagonal(g, complex(0.0, -wide_band_surface));
      continue;
    }
    set_diagonal(g, 1.0);
    const int p = c.plsize();
    if (p == 0) continue;
    const ConstComplexView h = hc.plane(k), s = sc.plane(k);
    const ComplexView g1 = g.block(c.layer1_first(), c.layer1_first(), p, p);
    InversionStatus status = decimation2(z, h, s, c.layer1_first(), c.layer2_first(), p, g1, ws).status;
    if (status.ok() && c.mbound_end > 0) status = attach_bound_layer(z, h, s, g, c.mbound_end, c.mbound_end + p, ws);
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace transport

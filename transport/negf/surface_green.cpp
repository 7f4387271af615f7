#include "transport/negf/surface_green.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/dense_matrix.h"
#include "common/matrix_products.h"
#include "common/text/text_error.h"
#include "transport/negf/elementwise.h"
#include "transport/negf/stein_equation.h"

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

// The blocks of the decimation at z: eps = z S11 - H11 (layer 1's on-site
// block) and, side by side so that one product serves both, hops =
// [alpha | beta] with alpha = z S12 - H12 (from a layer to the next one
// inward) and beta the coupling back, formed as the conjugate transpose of
// conj(z) S12 - H12. o1, o2: the offsets of layers 1 and 2.
void layer_blocks(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int o1, int o2,
                  const ComplexView& eps, const ComplexView& hops) {
  const int p = eps.rows();
  for (int j = 1; j <= p; ++j) {
    for (int i = 1; i <= p; ++i) {
      eps(i, j) = zs_minus_h(z, hc, sc, o1 + i, o1 + j);
      hops(i, j) = zs_minus_h(z, hc, sc, o1 + i, o2 + j);
      hops(i, p + j) = std::conj(std::conj(z) * sc(o1 + j, o2 + i) - hc(o1 + j, o2 + i));
    }
  }
}

// The blocks of the equation that g1 satisfies, A = eps and [alpha | beta]
// = hops of layer_blocks, in the decimation's scratch (free once it has
// returned).
struct LayerBlocks {
  ComplexView a, hops;
  ComplexView alpha() const { return hops.block(1, 1, a.rows(), a.rows()); }
  ComplexView beta() const { return hops.block(1, a.rows() + 1, a.rows(), a.rows()); }
};

LayerBlocks equation_blocks(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int first1, int first2,
                            int p, KernelWorkspace& ws) {
  const LayerBlocks b{ws.scratch(Slot::eps_bulk, p, p), ws.scratch(Slot::hops, p, 2 * p)};
  layer_blocks(z, hc, sc, first1 - 1, first2 - 1, b.a, b.hops);
  return b;
}

// The 1-norm (largest column sum of moduli); NaN when an element is not a
// number.
double norm1(const ConstComplexView& a) {
  double m = 0.0;
  for (int j = 1; j <= a.cols(); ++j) {
    const complex* c = a.col(j);
    double sum = 0.0;
    for (int i = 0; i < a.rows(); ++i) sum += std::sqrt(c[i].real() * c[i].real() + c[i].imag() * c[i].imag());
    if (std::isnan(sum)) return sum;
    m = std::max(m, sum);
  }
  return m;
}

// pq = eps_bulk^-1 hops by the route asked for; x is the scratch for the
// inverse or the LU factors.
InversionStatus apply_bulk_inverse(BulkInverse route, const ComplexView& eps_bulk, const ComplexView& hops,
                                   const ComplexView& x, const ComplexView& pq, KernelWorkspace& ws) {
  copy(eps_bulk, x);
  if (route == BulkInverse::linear_solve) {
    copy(hops, pq);
    return ws.solve(x, pq);
  }
  const InversionStatus s = ws.invert(x);
  if (s.ok()) gemm(x, hops, pq);
  return s;
}

// Whether -Im g = i (g - g^H) / 2 is positive semi-definite to within
// `margin`: its lower triangle plus margin on the diagonal has a Cholesky
// factor. `spectral` is the scratch.
bool spectral_positive(const ConstComplexView& g, double margin, const ComplexView& spectral) {
  const complex half_i(0.0, 0.5);
  for (int j = 1; j <= g.cols(); ++j)
    for (int i = j; i <= g.rows(); ++i) spectral(i, j) = half_i * (g(i, j) - std::conj(g(j, i)));
  for (int i = 1; i <= g.rows(); ++i) spectral(i, i) += margin;
  return positive_definite(spectral);
}

// One Newton step from x = g1^-1 (g1 its inverse): x += D with D from the
// Stein equation, then g1 = x^-1. Returns the 1-norm of D, NaN when the
// step cannot be made.
double newton_step(const LayerBlocks& blocks, const ComplexView& x, const ComplexView& g1, KernelWorkspace& ws) {
  const int p = x.rows();
  const ComplexView a = blocks.a, alpha = blocks.alpha(), beta = blocks.beta();
  const ComplexView k = ws.scratch(Slot::refine_k, p, p), l = ws.scratch(Slot::refine_l, p, p);
  const ComplexView d = ws.scratch(Slot::refine_d, p, p);
  gemm(alpha, g1, k);
  gemm(g1, beta, l);
  copy(a, d);  // d = A - alpha g1 beta - x
  gemm('N', 'N', -1.0, k, beta, 1.0, d);
  difference(d, x, d);
  if (!solve_stein(k, l, d, ws)) return std::nan("");
  for (int j = 1; j <= p; ++j)
    for (int i = 1; i <= p; ++i) x(i, j) += d(i, j);
  copy(x, g1);
  if (!ws.invert(g1).ok()) return std::nan("");
  return norm1(d);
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

bool SurfaceCheck::passed() const { return residual <= surface_check_tolerance && retarded; }

Decimation decimation2(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int first1, int first2,
                       int plsize, const ComplexView& g1, KernelWorkspace& ws, BulkInverse route) {
  const int p = plsize;
  ComplexView eps_bulk = ws.scratch(Slot::eps_bulk, p, p);
  ComplexView eps_surf = ws.scratch(Slot::eps_surf, p, p);
  ComplexView hops = ws.scratch(Slot::hops, p, 2 * p);
  layer_blocks(z, hc, sc, first1 - 1, first2 - 1, eps_bulk, hops);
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
    if (result.status = apply_bulk_inverse(route, eps_bulk, hops, x, pq, ws); !result.status.ok()) return result;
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

SurfaceCheck check_surface(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int first1, int first2,
                           int plsize, const ConstComplexView& g1, KernelWorkspace& ws) {
  const int p = plsize;
  const LayerBlocks blocks = equation_blocks(z, hc, sc, first1, first2, p, ws);
  const ComplexView a = blocks.a, alpha = blocks.alpha(), beta = blocks.beta();
  const double norm_a = norm1(a), norm_alpha = norm1(alpha), norm_beta = norm1(beta);
  if (!(z.imag() > 0.0) || !std::isfinite(std::abs(z) + norm_a + norm_alpha + norm_beta)) return {};
  const double norm_g = norm1(g1);
  // r = (A - alpha g1 beta) g1 - I, with A - alpha g1 beta in place of A.
  const ComplexView alpha_g = ws.scratch(Slot::new_bulk, p, p);
  const ComplexView r = ws.scratch(Slot::dec_inverse, p, p);
  gemm(alpha, g1, alpha_g);
  gemm('N', 'N', -1.0, alpha_g, beta, 1.0, a);
  gemm(a, g1, r);
  for (int i = 1; i <= p; ++i) r(i, i) -= 1.0;
  SurfaceCheck check;
  check.residual = norm1(r) / ((norm_a + norm_alpha * norm_g * norm_beta) * norm_g);
  check.retarded = std::isfinite(norm_g) &&
                   spectral_positive(g1, surface_check_tolerance * norm_g, ws.scratch(Slot::new_surf, p, p));
  return check;
}

SurfaceCheck refine_surface(complex z, const ConstComplexView& hc, const ConstComplexView& sc, int first1, int first2,
                            int plsize, const ComplexView& g1, KernelWorkspace& ws) {
  const int p = plsize;
  const LayerBlocks blocks = equation_blocks(z, hc, sc, first1, first2, p, ws);
  const ComplexView x = ws.scratch(Slot::refine_x, p, p);
  copy(g1, x);
  SurfaceCheck failed;
  failed.residual = std::nan("");
  if (!ws.invert(x).ok()) return failed;
  // A correction below this is rounding: the steps have converged.
  const double converged = 16.0 * std::numeric_limits<double>::epsilon() * norm1(x);
  for (int step = 1; step <= newton_limit; ++step) {
    const double correction = newton_step(blocks, x, g1, ws);
    if (std::isnan(correction)) return failed;
    if (correction <= converged) break;
  }
  return check_surface(z, hc, sc, first1, first2, plsize, g1, ws);
}

// The status of the work that ended at contact k.
SurfaceStatus failed_at(SurfaceStatus status, int k) {
  status.contact = k;
  return status;
}

SurfaceStatus surface_green(complex z, const ComplexStack& hc, const ComplexStack& sc, ComplexStack& gs,
                            std::span<const ContactShape> contacts, KernelWorkspace& ws) {
  check_shapes(hc, sc, gs, contacts);
  SurfaceStatus status;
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
    const int first1 = c.layer1_first(), first2 = c.layer2_first();
    const ComplexView g1 = g.block(first1, first1, p, p);
    for (const BulkInverse route : {BulkInverse::explicit_inverse, BulkInverse::linear_solve}) {
      status.inversion = decimation2(z, h, s, first1, first2, p, g1, ws, route).status;
      if (!status.inversion.ok()) return failed_at(status, k);
      status.check = check_surface(z, h, s, first1, first2, p, g1, ws);
      if (route == BulkInverse::explicit_inverse && status.check.passed()) break;
      if (std::isfinite(status.check.residual)) status.check = refine_surface(z, h, s, first1, first2, p, g1, ws);
      if (status.check.passed()) break;
    }
    // A g1 that is no finite number by any route is left to the caller's
    // check of the self-energies, which names the likely cause.
    if (!status.check.passed() && std::isfinite(norm1(g1))) return failed_at(status, k);
    if (c.mbound_end > 0) status.inversion = attach_bound_layer(z, h, s, g, c.mbound_end, c.mbound_end + p, ws);
    if (!status.inversion.ok()) return failed_at(status, k);
  }
  return status;
}

std::string unsound_surface_message(const SurfaceStatus& status, std::string_view where, std::string_view cause) {
  std::string what = "relative residual " + message_number(status.check.residual) + " (at most " +
                     message_number(surface_check_tolerance) + ")";
  if (!status.check.retarded) what += ", and its spectral function is not positive";
  return "the surface Green's function of contact " + std::to_string(status.contact) + " at " + std::string(where) +
         " does not satisfy its defining equation, whether decimated with inverses or with solves and refined: " +
         what + "; " + std::string(cause);
}

}  // namespace transport

#include "engine/electrostatics/ewald.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/electrostatics/gamma_function.h"

namespace engine {

using namespace cmn;

using namespace ewald_const;

namespace {

// Shell limits of the sums: the last shell allowed and the first shell at
// which the convergence test may end a sum.
constexpr int recip_last = 20, recip_first_test = 2;
constexpr int real_last = 20, real_first_test = 2;
constexpr int short_last = 50, short1_last = 100, short_first_test = 3;

// Alpha search: target decay difference and bracket starts (single precision).
constexpr double alpha_target = 9.999999747378752e-06;  // 1e-5
constexpr double alpha_low_start = 9.999999747378752e-06;
constexpr double alpha_high_start = 100000.0;
constexpr int alpha_bisections = 20;
// The doubling (halving) of a bracket is given up beyond these values: the
// decay difference no longer changes there and the search falls back.
constexpr double alpha_upper_bound = 1.0e12;
constexpr double alpha_lower_bound = 1.0e-12;
// Fallback alpha = 0.5 exp(slope ln V + offset), single-precision literals.
constexpr double fallback_slope = -0.31010401248931885;
constexpr double fallback_offset = 0.7863820195198059;

// True when a sum ends after shell s: converged from the first testable
// shell on, or at its last allowed shell without convergence.
bool shell_end(int s, int first_test, int last, double measure, double tol, SumEnd& end) {
  end.last = s;
  end.converged = s >= first_test && std::fabs(measure) <= tol;
  return end.converged || s == last;
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 row(const Lattice& m, int n) { return {m(n, 1), m(n, 2), m(n, 3)}; }

double shortest_row(const Lattice& m) {
  return std::fmin(std::fmin(norm(row(m, 1)), norm(row(m, 2))), norm(row(m, 3)));
}

}  // namespace

void cross(const Vec3& a, const Vec3& b, Vec3& c) {
  c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void rezvol(const Lattice& latvec, Lattice& recbasis, double& vol) {
  const Vec3 a1 = row(latvec, 1), a2 = row(latvec, 2), a3 = row(latvec, 3);
  Vec3 c, b2, b3;
  cross(a2, a3, c);
  vol = std::fabs(dot(c, a1));
  const double f = two_pi / vol;
  cross(a3, a1, b2);
  cross(a1, a2, b3);
  for (int d = 1; d <= 3; ++d) {
    recbasis(1, d) = f * c[d - 1];
    recbasis(2, d) = f * b2[d - 1];
    recbasis(3, d) = f * b3[d - 1];
  }
}

namespace {

// The fit of `terfc` at z = |x| >= 0: erfc(z) = t exp(w).
struct ErfcFit {
  double t, w;
};

ErfcFit erfc_fit(double z) {
  const double t = 1.0 / (1.0 + 0.5 * z);
  const double poly =
      1.0000237226486206 +
      t * (0.3740919530391693 +
           t * (0.09678418189287186 +
                t * (-0.18628805875778198 +
                     t * (0.27886807918548584 +
                          t * (-1.1352039575576782 +
                               t * (1.488515853881836 + t * (-0.8221522569656372 + t * 0.170872762799263)))))));
  return {t, -z * z - 1.265512228012085 + t * poly};
}

// erfc(x) from the fitted erfc(|x|).
double erfc_of_sign(double x, double erfc_abs) { return x >= 0.0 ? erfc_abs : 2.0 - erfc_abs; }

}  // namespace

double terfc(double x) {
  const ErfcFit f = erfc_fit(std::fabs(x));
  return erfc_of_sign(x, f.t * std::exp(f.w));
}

double gspace(double g, double alpha, double vol) {
  return std::exp(-g * g / (4.0 * alpha * alpha)) / (g * g) * four_pi / vol;
}

double rspace(double r, double alpha) { return terfc(alpha * r) / r; }

double diffrecreal(double alpha, double gmin, double rmin, double vol) {
  return (gspace(2.0 * gmin, alpha, vol) - gspace(3.0 * gmin, alpha, vol)) -
         (rspace(2.0 * rmin, alpha) - rspace(3.0 * rmin, alpha));
}

namespace {

// The alpha search on the decay difference `diff` (increasing in alpha):
// brackets from below by doubling and from above by halving, then
// bisection. Empty when the brackets or the bisection fail.
template <class F>
std::optional<double> search_alpha(F&& diff) {
  double low = 0.0, alpha = alpha_low_start;
  while (diff(alpha) < alpha_target) {
    low = alpha;
    alpha = 2.0 * alpha;
    if (alpha > alpha_upper_bound) return std::nullopt;
  }
  double high = 0.0;
  alpha = alpha_high_start;
  while (diff(alpha) > alpha_target) {
    high = alpha;
    alpha = 0.5 * alpha;
    if (alpha < alpha_lower_bound) return std::nullopt;
  }
  alpha = (low + high) * 0.5;
  if (std::fabs(diff(alpha)) <= alpha_target) return alpha;
  for (int round = 1; round <= alpha_bisections; ++round) {
    const double d = diff(alpha);
    if (d < alpha_target) low = alpha;
    if (d > alpha_target) high = alpha;
    alpha = (low + high) * 0.5;
    if (std::fabs(diff(alpha)) <= alpha_target) return alpha;
  }
  return std::nullopt;
}

}  // namespace

double getalpha(const Lattice& latvec, LineSink& out) {
  Lattice recbasis;
  double vol = 0.0;
  rezvol(latvec, recbasis, vol);
  const double gmin = shortest_row(recbasis), rmin = shortest_row(latvec);
  if (const auto alpha = search_alpha([&](double a) { return diffrecreal(a, gmin, rmin, vol); })) return *alpha;
  const double alpha = 0.5 * std::exp(fallback_slope * std::log(vol) + fallback_offset);
  list_write(out, "WARNING: NO OPTIMISED ALPHA FOUND: ");
  list_write(out, "STANDARD ALPHA USED. ALPHA SET TO", alpha);
  return alpha;
}

// ---------------------------------------------------------------- shells

LatticeShells::LatticeShells(const Lattice& basis) : basis_(basis), start_{0} {}

void LatticeShells::build(int s, std::vector<Vec3>& into) const {
  const Vec3 v1 = row(basis_, 1), v2 = row(basis_, 2), v3 = row(basis_, 3);
  auto add = [&](int i, int j, int k) {
    into.push_back(
        {i * v1[0] + j * v2[0] + k * v3[0], i * v1[1] + j * v2[1] + k * v3[1], i * v1[2] + j * v2[2] + k * v3[2]});
  };
  for (int i = -s; i <= s; ++i) {
    for (int j = -s; j <= s; ++j) {
      if (s > 0 && std::abs(i) < s && std::abs(j) < s) {
        // Inside the cube in i and j: only the two faces k = -s and k = s.
        add(i, j, -s);
        add(i, j, s);
      } else {
        for (int k = -s; k <= s; ++k) add(i, j, k);
      }
    }
  }
}

std::span<const Vec3> LatticeShells::shell(int s) {
  if (s >= cached_shells) {
    scratch_.clear();
    build(s, scratch_);
    return scratch_;
  }
  while (static_cast<int>(start_.size()) <= s + 1) {
    build(static_cast<int>(start_.size()) - 1, vectors_);
    start_.push_back(vectors_.size());
  }
  return std::span<const Vec3>(vectors_).subspan(start_[s], start_[s + 1] - start_[s]);
}

std::span<const Vec3> LatticeShells::built(int s) const {
  if (s < 0 || static_cast<std::size_t>(s) + 1 >= start_.size()) return {};
  return std::span<const Vec3>(vectors_).subspan(start_[s], start_[s + 1] - start_[s]);
}

EwaldCell::EwaldCell(const Lattice& latvec, LineSink& out) : EwaldCell(latvec, getalpha(latvec, out)) {}

EwaldCell::EwaldCell(const Lattice& latvec, double alpha)
    : latvec_(latvec), alpha_(alpha), lattice_(latvec), reciprocal_(Lattice{}) {
  rezvol(latvec_, recbasis_, vol_);
  reciprocal_ = LatticeShells(recbasis_);
  lattice_.shell(listed_shells - 1);
  for (int n = 1; n <= 3; ++n) spacing_[std::size_t(n) - 1] = two_pi / norm(row(recbasis_, n));
}

Vec3 EwaldCell::fractional(const Vec3& r) const {
  Vec3 f;
  for (int n = 1; n <= 3; ++n) f[std::size_t(n) - 1] = dot(row(recbasis_, n), r) / two_pi;
  return f;
}

void stop_unconverged(LatticeSum sum) {
  static constexpr std::string_view messages[] = {
      "tolerance in phi not reached in reciprocal space",  "tolerance in phi not reached in real space",
      "tolerance in phi1 not reached in reciprocal space", "tolerance in phi1 not reached in real space",
      "tolerance in subroutine short not reached.",        "tolerance in subroutine short1 not reached."};
  stop_program(StopKind::error, to_error, messages[static_cast<int>(sum)]);
}

std::span<const ReciprocalPoint> EwaldCell::reciprocal_shell(int s) {
  const double scale = -4.0 * alpha_ * alpha_;
  while (static_cast<int>(recip_start_.size()) <= s + 1) {
    for (const Vec3& g : reciprocal_.shell(static_cast<int>(recip_start_.size()) - 1)) {
      const double g2 = dot(g, g);
      const double damping = std::exp(g2 / scale);
      recip_points_.push_back({g, damping, g2, damping / g2});
    }
    recip_start_.push_back(recip_points_.size());
  }
  return std::span<const ReciprocalPoint>(recip_points_)
      .subspan(recip_start_[s], recip_start_[s + 1] - recip_start_[s]);
}

EwaldCell::ZeroTerms EwaldCell::zero_terms(double ua, double ub) {
  for (const ZeroTerms& z : zero_terms_)
    if (z.ua == ua && z.ub == ub) return z;
  // A distance whose square exceeds radius^2 (1 + 1e-12) is, after the
  // rounded square root, still beyond the radius.
  const CoulombTail tail = coulomb_tail(ua, ub);
  zero_terms_.push_back({ua, ub, tail.value_radius * tail.value_radius * (1.0 + 1e-12),
                         tail.derivative_radius * tail.derivative_radius * (1.0 + 1e-12)});
  return zero_terms_.back();
}

// ---------------------------------------------------------------- sums

namespace {

// Position of the term that equals term p of a reciprocal shell of n
// points: the shell holds -G_q at n-1-q, and the terms of G and -G are the
// same bit for bit (cos is even, sin odd, and the sign of e G cancels), so
// only the first half of a shell is formed and the sum reads it back in
// the shell's own order.
std::size_t first_half(std::size_t p, std::size_t n) { return p < n / 2 ? p : n - 1 - p; }

// Adds the terms of a reciprocal shell of n points in the shell's order.
// `half` holds W + 1 values per point of the first half: the W components
// of its term, added into `total`, and its share of the shell measure,
// whose sum is returned.
template <std::size_t W>
double add_shell_terms(std::size_t n, const std::vector<double>& half, std::array<double, W>& total) {
  double measure = 0.0;
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t q = (W + 1) * first_half(p, n);
    for (std::size_t c = 0; c < W; ++c) total[c] += half[q + c];
    measure += half[q + W];
  }
  return measure;
}

// ---- images of one shell near a point

// The index range n_lo..n_hi per lattice direction of the images R of
// shell s that may lie within `radius` of r. The coordinate of d = r - R
// along a_n is frac_n - n_n, and |d| is at least that times the plane
// spacing h_n; the margin covers the rounding of the fractional
// coordinates.
struct IndexBox {
  std::array<int, 3> lo, hi;
};

IndexBox index_box(int s, const Vec3& frac, double radius2, const EwaldCell& cell) {
  IndexBox box{{-s, -s, -s}, {s, s, s}};
  if (std::isinf(radius2)) return box;
  const double radius = std::sqrt(radius2);
  for (std::size_t n = 0; n < 3; ++n) {
    const double reach = radius / cell.plane_spacing(int(n) + 1) * (1.0 + 1e-12) + 1e-9;
    box.lo[n] = int(std::max(double(-s), std::ceil(frac[n] - reach)));
    box.hi[n] = int(std::min(double(s), std::floor(frac[n] + reach)));
  }
  return box;
}

// Number of vectors in cube shell s.
std::size_t shell_size(int s) {
  if (s == 0) return 1;
  const std::size_t outer = 2 * std::size_t(s) + 1, inner = outer - 2;
  return outer * outer * outer - inner * inner * inner;
}

// Number of vectors of cube shell s inside the index box.
std::size_t box_share(int s, const IndexBox& box) {
  std::size_t all = 1, inner = 1;
  for (std::size_t n = 0; n < 3; ++n) {
    all *= std::size_t(std::max(0, box.hi[n] - box.lo[n] + 1));
    inner *= std::size_t(std::max(0, std::min(box.hi[n], s - 1) - std::max(box.lo[n], 1 - s) + 1));
  }
  return all - inner;
}

// gather_shell from the listed vectors of the shell: every one is tested.
void gather_listed(std::span<const Vec3> shell, const Vec3& r, double radius2, ImageScratch& w) {
  std::size_t m = 0;
  for (const Vec3& v : shell) {
    const double d0 = r[0] - v[0], d1 = r[1] - v[1], d2 = r[2] - v[2];
    const double dd = d0 * d0 + d1 * d1 + d2 * d2;
    w.dx[m] = d0;
    w.dy[m] = d1;
    w.dz[m] = d2;
    w.dist2[m] = dd;
    m += dd <= radius2 ? 1 : 0;
  }
  w.n = m;
}

// Keeps the images R of shell s with |r - R|^2 <= radius2 in w, in the
// shell's order (i outermost, k innermost), with d = r - R and |d|^2 in
// w.dist2. Only the index box around r is visited; when the box holds
// much of an inner shell, the shell's list is cheaper to run through
// whole than the box row by row.
void gather_shell(int s, const Vec3& r, const Vec3& frac, double radius2, const EwaldCell& cell, ImageScratch& w) {
  const std::size_t most = shell_size(s);
  if (w.dist.size() < most)
    for (auto* v : {&w.dx, &w.dy, &w.dz, &w.dist2, &w.dist, &w.a, &w.b}) v->resize(most);
  const IndexBox box = index_box(s, frac, radius2, cell);
  const std::span<const Vec3> listed = cell.listed_lattice_shell(s);
  if (!listed.empty() && 2 * box_share(s, box) >= listed.size()) {
    gather_listed(listed, r, radius2, w);
    return;
  }
  const Vec3 v1 = row(cell.latvec(), 1), v2 = row(cell.latvec(), 2), v3 = row(cell.latvec(), 3);
  const double v33 = dot(v3, v3), reach2 = radius2 * (1.0 + 1e-9);
  std::size_t m = 0;
  // k = k0, k0 + step, ... up to k1 in the row with R = iv + j v2 + k v3
  // (iv = i v1), summed from the left as LatticeShells sums it, so that d
  // is the same to the bit.
  auto keep_row = [&](const Vec3& iv, int j, int k0, int k1, int step) {
    const double b0 = iv[0] + j * v2[0], b1 = iv[1] + j * v2[1], b2 = iv[2] + j * v2[2];
    if (step == 1 && !std::isinf(radius2)) {
      // A full row: only the k whose image may lie within the radius,
      // |e - k v3|^2 <= radius2 with e = r - iv - j v2 (with a margin for
      // rounding; each image is then tested on its own).
      const Vec3 e{r[0] - b0, r[1] - b1, r[2] - b2};
      const double ev = dot(e, v3) / v33;
      const double disc = ev * ev - (dot(e, e) - reach2) / v33;
      if (disc < 0.0) return;
      const double half = std::sqrt(disc) + 1e-9;
      // Rounded inwards to whole k (only bounds inside the row's range
      // are converted).
      const double lo = ev - half, hi = ev + half;
      if (lo > k0) k0 = int(lo) + (lo > int(lo) ? 1 : 0);
      if (hi < k1) k1 = int(hi) - (hi < int(hi) ? 1 : 0);
    }
    for (int k = k0; k <= k1; k += step) {
      const double d0 = r[0] - (b0 + k * v3[0]), d1 = r[1] - (b1 + k * v3[1]), d2 = r[2] - (b2 + k * v3[2]);
      const double dd = d0 * d0 + d1 * d1 + d2 * d2;
      w.dx[m] = d0;
      w.dy[m] = d1;
      w.dz[m] = d2;
      w.dist2[m] = dd;
      if (dd <= radius2) ++m;
    }
  };
  // The two faces k = -s and k = s of the rows inside the cube in i and j.
  const int face0 = box.lo[2] <= -s ? -s : s, face1 = box.hi[2] >= s ? s : -s;
  for (int i = box.lo[0]; i <= box.hi[0]; ++i) {
    const Vec3 iv{i * v1[0], i * v1[1], i * v1[2]};
    const bool inner_i = std::abs(i) < s;
    for (int j = box.lo[1]; j <= box.hi[1]; ++j) {
      if (inner_i && std::abs(j) < s)
        keep_row(iv, j, face0, face1, 2 * s);
      else
        keep_row(iv, j, box.lo[2], box.hi[2], 1);
    }
  }
  w.n = m;
}

// e^x, within about 2 units in the last place of std::exp, in plain
// arithmetic so that loops over it vectorise: x = k ln 2 + r with
// |r| <= ln 2 / 2, e^r by its Taylor series to r^13 (the rest is below
// 1e-17 relative), times 2^k built in the exponent bits. Arguments below
// -708 give 0 (std::exp gives at most 3e-308 there).
inline double exp_lanes(double x) {
  constexpr double log2e = 1.4426950408889634;
  constexpr double ln2_hi = 6.93147180369123816490e-01;  // 32 bits: k ln2_hi is exact
  constexpr double ln2_lo = 1.90821492927058770002e-10;
  constexpr double shifter = 6755399441055744.0;  // 1.5 2^52: adding it rounds to an integer
  const double xc = std::max(x, -708.0);
  const double kd = xc * log2e + shifter;
  const double k = kd - shifter;
  const double r = (xc - k * ln2_hi) - k * ln2_lo;
  double p = 1.0 / 6227020800.0;  // 1/13!
  for (const double c : {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                         1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
    p = p * r + c;
  // kd holds k in its low bits, offset by the bits of the shifter.
  const std::uint64_t scale_bits = (std::bit_cast<std::uint64_t>(kd) - std::bit_cast<std::uint64_t>(shifter) + 1023)
                                   << 52;
  const double e = p * std::bit_cast<double>(scale_bits);
  return x < -708.0 ? 0.0 : e;
}

// |d| from the |d|^2 that gather_shell left in w.dist2.
void distances(ImageScratch& w) {
  for (std::size_t p = 0; p < w.n; ++p) w.dist[p] = std::sqrt(w.dist2[p]);
}

// w.a = erfc(alpha |d|) by the fit of `terfc`; the fit's t goes through
// w.b, its exponent through w.a.
void erfc_pass(double alpha, ImageScratch& w) {
  const std::size_t n = w.n;
  for (std::size_t p = 0; p < n; ++p) {
    const ErfcFit f = erfc_fit(std::fabs(alpha * w.dist[p]));
    w.b[p] = f.t;
    w.a[p] = f.w;
  }
  for (std::size_t p = 0; p < n; ++p) w.a[p] = erfc_of_sign(alpha * w.dist[p], w.b[p] * exp_lanes(w.a[p]));
}

// Real-space terms fall like exp(-alpha^2 d^2): the images at |d| above
// the radius returned here each add less than `rounding` times `scale`
// (the size of the pair's sum so far) and less than `rounding` in absolute
// value. With z = alpha d >= 1, erfc(z) <= exp(-z^2) / (z sqrt(pi)) and
// the fit of erfc within 1.2e-7 of it, the value term erfc(z)/d stays below
// exp(-z^2) alpha / z^2 and the gradient term (erfc(z) + (2/sqrt(pi)) z
// exp(-z^2)) / d^2 below exp(-z^2) 2.13 alpha^2 / z, so both below
// exp(-z^2) c / z with c = alpha + 2.13 alpha^2, which is at most theta
// once z^2 >= ln(c / theta). Unbounded while the scale is 0.
constexpr double rounding = 1e-17;

double real_skip_radius2(double scale, double alpha) {
  if (!(scale > 0.0)) return std::numeric_limits<double>::infinity();
  const double theta = rounding * std::min(scale, 1.0);
  const double z2 = std::max(std::log((alpha + 2.13 * alpha * alpha) / theta), 1.0);
  return z2 / (alpha * alpha);
}

}  // namespace

double phi_reciprocal(const Vec3& r, EwaldCell& cell, double tol, SumEnd& end) {
  const double vol = cell.vol();
  // Per point of the first half of a shell: the term (after its cosine)
  // and the term / V.
  std::vector<double>& half = cell.shell_scratch();
  std::array<double, 1> total{0.0};
  for (int s = 1;; ++s) {
    const auto shell = cell.reciprocal_shell(s);
    const std::size_t n = shell.size();
    half.resize(n);
    for (std::size_t p = 0; p < n / 2; ++p) half[2 * p] = std::cos(dot(shell[p].g, r));
    for (std::size_t p = 0; p < n / 2; ++p) {
      const double term = shell[p].weight * half[2 * p];
      half[2 * p] = term;
      half[2 * p + 1] = term / vol;
    }
    if (shell_end(s, recip_first_test, recip_last, add_shell_terms(n, half, total), tol, end)) break;
  }
  return total[0];
}

Vec3 phi1_reciprocal(const Vec3& r, EwaldCell& cell, double tol, SumEnd& end) {
  const double vol = cell.vol();
  // Per point of the first half of a shell: e G (after the sine) and |e| / V.
  std::vector<double>& half = cell.shell_scratch();
  Vec3 total{0.0, 0.0, 0.0};
  for (int s = 1;; ++s) {
    const auto shell = cell.reciprocal_shell(s);
    const std::size_t n = shell.size();
    half.resize(2 * n);
    for (std::size_t p = 0; p < n / 2; ++p) half[4 * p] = std::sin(dot(shell[p].g, r));
    for (std::size_t p = 0; p < n / 2; ++p) {
      const double e = -half[4 * p] * shell[p].damping / shell[p].g2;
      for (std::size_t c = 0; c < 3; ++c) half[4 * p + c] = e * shell[p].g[c];
      // e is odd in G and the shell holds G with -G: a signed sum of e
      // would vanish in every shell and end the sum after shell 2 however
      // slowly it converges (elongated cells). The measure takes the size
      // of the terms instead.
      half[4 * p + 3] = std::fabs(e) / vol;
    }
    if (shell_end(s, recip_first_test, recip_last, add_shell_terms(n, half, total), tol, end)) break;
  }
  return total;
}

double phi_value(const Vec3& r, const EwaldCell& cell, double real, double reciprocal) {
  const double vol = cell.vol(), alpha = cell.alpha();
  double value = (real + reciprocal * four_pi / vol) - pi / (alpha * alpha * vol);
  if (dot(r, r) < zero_distance) value -= 2.0 * alpha / sqrt_pi;
  return value;
}

Vec3 phi1_value(const EwaldCell& cell, const Vec3& real, const Vec3& reciprocal) {
  Vec3 g;
  for (std::size_t c = 0; c < 3; ++c) g[c] = real[c] + reciprocal[c] * four_pi / cell.vol();
  return g;
}

namespace {

// The shells of the two sums of a pair (RealSpaceSums): per shell the
// images within the larger of the two radii are gathered once, then
// real_shell(radius2) forms the real-space terms of those within radius2
// and returns the shell's measure, and short_shell(radius2) the
// short-range terms; real_radius2() is the radius of the real-space images
// of the next shell. Each sum ends at its own shell.
template <class T, class RealRadius, class RealShell, class ShortShell>
void pair_shells(const Vec3& r, const EwaldCell& cell, bool real, const std::optional<ShortRangeTerms>& shortrange,
                 int short_last_shell, double tol, ImageScratch& w, RealSpaceSums<T>& sums, RealRadius real_radius2,
                 RealShell real_shell, ShortShell short_shell) {
  const Vec3 frac = cell.fractional(r);
  bool real_on = real, short_on = shortrange.has_value();
  for (int s = 0; real_on || short_on; ++s) {
    const double real2 = real_on ? real_radius2() : -1.0;
    const double short2 = short_on ? shortrange->zero2 : -1.0;
    gather_shell(s, r, frac, std::max(real2, short2), cell, w);
    distances(w);
    if (real_on) real_on = !shell_end(s, real_first_test, real_last, real_shell(real2), tol, sums.real_end);
    if (short_on)
      short_on = !shell_end(s, short_first_test, short_last_shell, short_shell(short2), tol, sums.shortrange_end);
  }
}

// The short-range terms of one shell: term(|d|) of every image gathered
// within radius2, handed to add(term, image) in order; returns their sum,
// the shell's measure.
template <class Term, class Add>
double short_range_shell(const ImageScratch& w, double radius2, Term term, Add add) {
  double measure = 0.0;
  for (std::size_t p = 0; p < w.n; ++p) {
    if (w.dist2[p] > radius2) continue;
    const double t = term(w.dist[p]);
    add(t, p);
    measure += t;
  }
  return measure;
}

// The real-space terms of one shell: term(p) of every image p gathered
// within radius2, handed to add(term, p) in order; returns their sum, the
// shell's measure. An image at the point itself (an atom on an image of the
// other one) has no term and keeps the shell from passing the test.
template <class Term, class Add>
double real_space_shell(const ImageScratch& w, double radius2, double tol, Term term, Add add) {
  double measure = 0.0;
  for (std::size_t p = 0; p < w.n; ++p) {
    if (w.dist2[p] > radius2) continue;
    if (w.dist[p] > zero_distance) {
      const double t = term(p);
      add(t, p);
      measure += t;
    } else {
      measure = tol + extra_measure;
    }
  }
  return measure;
}

}  // namespace

RealSpaceSums<double> real_space_value(const Vec3& r, const EwaldCell& cell, bool real,
                                       const std::optional<ShortRangeTerms>& shortrange, double tol, ImageScratch& w) {
  const double alpha = cell.alpha();
  RealSpaceSums<double> sums;
  auto real_shell = [&](double radius2) {
    erfc_pass(alpha, w);
    return real_space_shell(
        w, radius2, tol, [&](std::size_t p) { return w.a[p] / w.dist[p]; },
        [&](double term, std::size_t) { sums.real += term; });
  };
  // Beyond zero2 gamma = 1/d exactly: those terms are 0.
  auto short_shell = [&](double radius2) {
    return short_range_shell(
        w, radius2,
        [&](double dist) {
          const double g = gam12(dist, shortrange->ua, shortrange->ub);
          return dist >= short_distance ? g - 1.0 / dist : g;
        },
        [&](double term, std::size_t) { sums.shortrange += term; });
  };
  pair_shells(
      r, cell, real, shortrange, short_last, tol, w, sums, [&] { return real_skip_radius2(sums.real, alpha); },
      real_shell, short_shell);
  return sums;
}

RealSpaceSums<Vec3> real_space_gradient(const Vec3& r, const EwaldCell& cell, bool real,
                                        const std::optional<ShortRangeTerms>& shortrange, double tol, ImageScratch& w) {
  const double alpha = cell.alpha();
  RealSpaceSums<Vec3> sums;
  double scale = 0.0;  // sum of the sizes |f d| of the real-space terms so far
  auto real_shell = [&](double radius2) {
    erfc_pass(alpha, w);
    const std::size_t n = w.n;
    // f = (-erfc(alpha d) - (2/sqrt(pi)) alpha d exp(-alpha^2 d^2)) / d^3 into b.
    for (std::size_t p = 0; p < n; ++p) w.b[p] = exp_lanes(-(alpha * alpha) * (w.dist[p] * w.dist[p]));
    for (std::size_t p = 0; p < n; ++p) {
      const double dist = w.dist[p];
      w.b[p] = (-w.a[p] - two_over_sqrt_pi * alpha * dist * w.b[p]) / (dist * dist * dist);
    }
    // The singular term of an atom on an image of the other one has no
    // direction either: it is left out.
    return real_space_shell(
        w, radius2, tol, [&](std::size_t p) { return w.b[p]; },
        [&](double f, std::size_t p) {
          sums.real[0] += f * w.dx[p];
          sums.real[1] += f * w.dy[p];
          sums.real[2] += f * w.dz[p];
          scale += std::fabs(f) * w.dist[p];
        });
  };
  // Beyond zero2 the derivative is the Coulomb one: f = 0.
  auto short_shell = [&](double radius2) {
    return short_range_shell(
        w, radius2,
        [&](double dist) {
          const double g1 = gam121(dist, shortrange->ua, shortrange->ub);
          return dist >= short_distance ? g1 + 1.0 / (dist * dist * dist) : g1;
        },
        [&](double f, std::size_t p) {
          sums.shortrange[0] += f * w.dx[p];
          sums.shortrange[1] += f * w.dy[p];
          sums.shortrange[2] += f * w.dz[p];
        });
  };
  pair_shells(
      r, cell, real, shortrange, short1_last, tol, w, sums, [&] { return real_skip_radius2(scale, alpha); }, real_shell,
      short_shell);
  return sums;
}

double phi(const Vec3& r, EwaldCell& cell, double tol) {
  SumEnd end;
  const double recip = phi_reciprocal(r, cell, tol, end);
  if (!end.converged) stop_unconverged(LatticeSum::phi_reciprocal);
  const RealSpaceSums<double> real = real_space_value(r, cell, true, std::nullopt, tol, cell.image_scratch());
  if (!real.real_end.converged) stop_unconverged(LatticeSum::phi_real);
  return phi_value(r, cell, real.real, recip);
}

Vec3 phi1(const Vec3& r, EwaldCell& cell, double tol) {
  if (dot(r, r) < zero_distance) return {0.0, 0.0, 0.0};
  SumEnd end;
  const Vec3 recip = phi1_reciprocal(r, cell, tol, end);
  if (!end.converged) stop_unconverged(LatticeSum::phi1_reciprocal);
  const RealSpaceSums<Vec3> real = real_space_gradient(r, cell, true, std::nullopt, tol, cell.image_scratch());
  if (!real.real_end.converged) stop_unconverged(LatticeSum::phi1_real);
  return phi1_value(cell, real.real, recip);
}

double shortrange(const Vec3& r, EwaldCell& cell, double ua, double ub, double tol) {
  const ShortRangeTerms terms{ua, ub, cell.zero_terms(ua, ub).value2};
  const RealSpaceSums<double> sums = real_space_value(r, cell, false, terms, tol, cell.image_scratch());
  if (!sums.shortrange_end.converged) stop_unconverged(LatticeSum::shortrange);
  return sums.shortrange;
}

Vec3 shortrange1(const Vec3& r, EwaldCell& cell, double ua, double ub, double tol) {
  const ShortRangeTerms terms{ua, ub, cell.zero_terms(ua, ub).derivative2};
  const RealSpaceSums<Vec3> sums = real_space_gradient(r, cell, false, terms, tol, cell.image_scratch());
  if (!sums.shortrange_end.converged) stop_unconverged(LatticeSum::shortrange1);
  return sums.shortrange;
}

}  // namespace engine

#include "engine/ewald.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/free_format_output.h"
#include "common/program_stop.h"
#include "common/text_error.h"
#include "engine/gamma.h"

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

// True when the sum ends after shell s: the last shell, or a converged one
// from the first testable shell on. Stops the program when the last shell
// is reached without convergence.
bool shell_done(int s, int first_test, int last, double measure, double tol, std::string_view failure) {
  if (s >= first_test && std::fabs(measure) <= tol) return true;
  if (s == last) stop_program(to_error, failure);
  return false;
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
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
    into.push_back({i * v1[0] + j * v2[0] + k * v3[0], i * v1[1] + j * v2[1] + k * v3[1],
                    i * v1[2] + j * v2[2] + k * v3[2]});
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

EwaldCell::EwaldCell(const Lattice& latvec, LineSink& out) : EwaldCell(latvec, getalpha(latvec, out)) {}

EwaldCell::EwaldCell(const Lattice& latvec, double alpha)
    : latvec_(latvec), alpha_(alpha), lattice_(latvec), reciprocal_(Lattice{}) {
  rezvol(latvec_, recbasis_, vol_);
  reciprocal_ = LatticeShells(recbasis_);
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
  return std::span<const ReciprocalPoint>(recip_points_).subspan(recip_start_[s], recip_start_[s + 1] - recip_start_[s]);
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

// The points of one lattice shell seen from r: d = r - R, |d| and
// erfc(alpha |d|) by the fit of `terfc`. A whole shell is formed at a time,
// the arithmetic in loops of its own around the loop of exponentials.
void real_shell_terms(std::span<const Vec3> lattice, const Vec3& r, double alpha, RealShellTerms& t) {
  const std::size_t n = lattice.size();
  t.d.resize(n);
  t.dist.resize(n);
  t.erfc.resize(n);
  t.work.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    t.d[p] = minus(r, lattice[p]);
    t.dist[p] = norm(t.d[p]);
  }
  // The fit's t into work and its exponent into erfc, then erfc itself.
  for (std::size_t p = 0; p < n; ++p) {
    const ErfcFit f = erfc_fit(std::fabs(alpha * t.dist[p]));
    t.work[p] = f.t;
    t.erfc[p] = f.w;
  }
  for (std::size_t p = 0; p < n; ++p) t.erfc[p] = erfc_of_sign(alpha * t.dist[p], t.work[p] * std::exp(t.erfc[p]));
}

}  // namespace

double phi(const Vec3& r, EwaldCell& cell, double tol) {
  const double vol = cell.vol(), alpha = cell.alpha();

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
    if (shell_done(s, recip_first_test, recip_last, add_shell_terms(n, half, total), tol,
                   "tolerance in phi not reached in reciprocal space"))
      break;
  }
  const double recip = total[0] * four_pi / vol;

  double real = 0.0;
  RealShellTerms& t = cell.real_scratch();
  for (int s = 0;; ++s) {
    real_shell_terms(cell.lattice_shell(s), r, alpha, t);
    double measure = 0.0;
    for (std::size_t p = 0; p < t.dist.size(); ++p) {
      if (t.dist[p] > zero_distance) {
        const double term = t.erfc[p] / t.dist[p];
        real += term;
        measure += term;
      } else {
        measure = tol + extra_measure;
      }
    }
    if (shell_done(s, real_first_test, real_last, measure, tol, "tolerance in phi not reached in real space")) break;
  }

  double value = (real + recip) - pi / (alpha * alpha * vol);
  if (dot(r, r) < zero_distance) value -= 2.0 * alpha / sqrt_pi;
  return value;
}

Vec3 phi1(const Vec3& r, EwaldCell& cell, double tol) {
  if (dot(r, r) < zero_distance) return {0.0, 0.0, 0.0};
  const double vol = cell.vol(), alpha = cell.alpha();

  // Per point of the first half of a shell: e G (after the sine) and |e| / V.
  std::vector<double>& half = cell.shell_scratch();
  Vec3 recip{0.0, 0.0, 0.0};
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
    if (shell_done(s, recip_first_test, recip_last, add_shell_terms(n, half, recip), tol,
                   "tolerance in phi1 not reached in reciprocal space"))
      break;
  }
  for (double& c : recip) c = c * four_pi / vol;

  Vec3 real{0.0, 0.0, 0.0};
  RealShellTerms& t = cell.real_scratch();
  for (int s = 0;; ++s) {
    real_shell_terms(cell.lattice_shell(s), r, alpha, t);
    const std::size_t n = t.dist.size();
    // f = (-erfc(alpha d) - (2/sqrt(pi)) alpha d exp(-alpha^2 d^2)) / d^3 into work.
    for (std::size_t p = 0; p < n; ++p) t.work[p] = std::exp(-(alpha * alpha) * (t.dist[p] * t.dist[p]));
    for (std::size_t p = 0; p < n; ++p) {
      const double dist = t.dist[p];
      t.work[p] = (-t.erfc[p] - two_over_sqrt_pi * alpha * dist * t.work[p]) / (dist * dist * dist);
    }
    double measure = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      if (t.dist[p] > zero_distance) {
        const double f = t.work[p];
        for (std::size_t c = 0; c < 3; ++c) real[c] += f * t.d[p][c];
        measure += f;
      } else {
        // An atom on an image of the other one: the singular term has no
        // direction; leave it out and keep the shell from passing the test.
        measure = tol + extra_measure;
      }
    }
    if (shell_done(s, real_first_test, real_last, measure, tol, "tolerance in phi1 not reached in real space"))
      break;
  }
  return {real[0] + recip[0], real[1] + recip[1], real[2] + recip[2]};
}

double shortrange(const Vec3& r, EwaldCell& cell, double ua, double ub, double tol) {
  const double zero2 = cell.zero_terms(ua, ub).value2;
  double total = 0.0;
  for (int s = 0;; ++s) {
    double measure = 0.0;
    for (const Vec3& lat : cell.lattice_shell(s)) {
      const Vec3 d = minus(r, lat);
      const double d2 = dot(d, d);
      if (d2 > zero2) continue;  // gamma = 1/d exactly: the term is 0
      const double dist = std::sqrt(d2);
      const double g = gam12(dist, ua, ub);
      const double term = dist >= short_distance ? g - 1.0 / dist : g;
      total += term;
      measure += term;
    }
    if (shell_done(s, short_first_test, short_last, measure, tol, "tolerance in subroutine short not reached."))
      break;
  }
  return total;
}

Vec3 shortrange1(const Vec3& r, EwaldCell& cell, double ua, double ub, double tol) {
  const double zero2 = cell.zero_terms(ua, ub).derivative2;
  Vec3 grad{0.0, 0.0, 0.0};
  for (int s = 0;; ++s) {
    double measure = 0.0;
    for (const Vec3& lat : cell.lattice_shell(s)) {
      const Vec3 d = minus(r, lat);
      const double d2 = dot(d, d);
      if (d2 > zero2) continue;  // the derivative is the Coulomb one: f = 0
      const double dist = std::sqrt(d2);
      const double g1 = gam121(dist, ua, ub);
      const double f = dist >= short_distance ? g1 + 1.0 / (dist * dist * dist) : g1;
      for (int c = 0; c < 3; ++c) grad[c] += f * d[c];
      measure += f;
    }
    if (shell_done(s, short_first_test, short1_last, measure, tol, "tolerance in subroutine short1 not reached."))
      break;
  }
  return grad;
}

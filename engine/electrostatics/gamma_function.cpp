#include "engine/electrostatics/gamma_function.h"

#include <cmath>
#include <limits>

namespace engine {

using namespace gamma_const;

namespace {

// Slater exponents tau = 3.2 U of a pair and their effective mean.
struct PairExponents {
  double ta, tb, teff;
};

PairExponents exponents(double ua, double ub) {
  const double ta = slater_factor * ua, tb = slater_factor * ub;
  const double s = ta + tb;
  const double p = ta * tb / s;
  return {ta, tb, teff_factor * (p + p * p / s)};
}

}  // namespace

// ---------------------------------------------------------------- pair function

void gamsub(double a, double b, double r, double rinv, double& s, double& ds) {
  const double d = 1.0 / (a * a - b * b);
  const double b2 = b * b, b4 = b2 * b2, b6 = b4 * b2;
  const double e = std::exp(-a * r);
  const double c = (b6 - 3.0 * a * a * b4) * d * d * d;
  s = e * (a * b4 * d * d / 2.0 - c * rinv);
  ds = e * c * rinv * rinv - a * s;
}

double gam12(double r, double ua, double ub) {
  if (slater_factor * ua + slater_factor * ub < small_tau) return 0.0;
  const PairExponents t = exponents(ua, ub);
  if (r < onsite_radius) return 0.3125 * t.teff;
  if (std::fabs(t.ta - t.tb) < equal_tau) {
    const double x = t.teff * r;
    return (1.0 / r) * (1.0 - std::exp(-x) * (48.0 + 33.0 * x + 9.0 * x * x + x * x * x) / 48.0);
  }
  const double rinv = 1.0 / r;
  double sab, dsab, sba, dsba;
  gamsub(t.ta, t.tb, r, rinv, sab, dsab);
  gamsub(t.tb, t.ta, r, rinv, sba, dsba);
  return rinv - sab - sba;
}

double gam121(double r, double ua, double ub) {
  if (slater_factor * ua + slater_factor * ub < small_tau || r < onsite_radius) return 0.0;
  const PairExponents t = exponents(ua, ub);
  const double r3 = r * r * r;
  if (std::fabs(t.ta - t.tb) < equal_tau) {
    const double x = t.teff * r;
    return -(1.0 / r3) *
           (1.0 - std::exp(-x) * (48.0 + 48.0 * x + 24.0 * x * x + 7.0 * x * x * x + x * x * x * x) / 48.0);
  }
  const double rinv = 1.0 / r;
  double sab, dsab, sba, dsba;
  gamsub(t.ta, t.tb, r, rinv, sab, dsab);
  gamsub(t.tb, t.ta, r, rinv, sba, dsba);
  return -1.0 / r3 - (dsab + dsba) / r;
}

// ---------------------------------------------------------------- Coulomb tail

namespace {

// gam12 forms (1/r)(1 - q) or 1/r - S_ab - S_ba, gam121 -(1/r^3)(1 - q')
// or -1/r^3 - (dS_ab + dS_ba)/r. A correction below half a unit in the last
// place of the Coulomb part leaves it unchanged, and half a unit is at
// least 2^-54 of the value. The radii below keep each exact correction
// under 2^-56 of the Coulomb part (2^-57 for the two derivative terms), so
// that the rounding of exp and of the products cannot reach the limit.
const double log_bound_value = -56.0 * std::log(2.0);
const double log_bound_derivative = -57.0 * std::log(2.0);
constexpr double radius_margin = 1.0 + 1e-9;  // covers the rounding of tau r

// Smallest x >= x0 with f(x) <= bound for a function f that decreases
// from x0 on (log form; bracket by doubling, then bisection).
template <class F>
double decreasing_below(F&& logf, double bound, double x0) {
  double lo = x0, hi = x0;
  if (logf(hi) <= bound) return hi;
  while (logf(hi) > bound) {
    lo = hi;
    hi = 2.0 * hi;
  }
  for (int round = 0; round < 100 && hi - lo > 1e-12 * hi; ++round) {
    const double mid = 0.5 * (lo + hi);
    (logf(mid) > bound ? lo : hi) = mid;
  }
  return hi;
}

// Bounds of r |S(a, b)| and r^2 |dS(a, b)| (log form): e^{-ar}(|A| r + |B|)
// and e^{-ar}(|B| + a|B| r + a|A| r^2) with S = e^{-ar}(A - B/r). Both
// decrease for r >= 2/a.
struct SubTerms {
  double a, absa, absb;
  double log_value(double r) const { return -a * r + std::log(absa * r + absb); }
  double log_derivative(double r) const { return -a * r + std::log(absb + a * absb * r + a * absa * r * r); }
};

SubTerms sub_terms(double a, double b) {
  const double d = 1.0 / (a * a - b * b);
  const double b4 = b * b * b * b;
  return {a, std::fabs(a * b4 * d * d / 2.0), std::fabs((b4 * b * b - 3.0 * a * a * b4) * d * d * d)};
}

}  // namespace

CoulombTail coulomb_tail(double ua, double ub) {
  constexpr double never = std::numeric_limits<double>::infinity();
  const double ta = slater_factor * ua, tb = slater_factor * ub;
  if (ta + tb < small_tau || ta <= 0.0 || tb <= 0.0) return {never, never};
  const PairExponents t = exponents(ua, ub);
  if (std::fabs(t.ta - t.tb) < equal_tau) {
    // q = e^{-x}(48 + 33x + 9x^2 + x^3)/48 and q' likewise decrease for x > 0.
    auto log_q = [](double x) { return -x + std::log((48.0 + 33.0 * x + 9.0 * x * x + x * x * x) / 48.0); };
    auto log_q1 = [](double x) {
      return -x + std::log((48.0 + 48.0 * x + 24.0 * x * x + 7.0 * x * x * x + x * x * x * x) / 48.0);
    };
    return {decreasing_below(log_q, log_bound_value, 1.0) / t.teff * radius_margin,
            decreasing_below(log_q1, log_bound_derivative, 1.0) / t.teff * radius_margin};
  }
  const SubTerms ab = sub_terms(t.ta, t.tb), ba = sub_terms(t.tb, t.ta);
  const double start = 2.0 / std::fmin(t.ta, t.tb);
  auto log_value = [&](double r) { return std::fmax(ab.log_value(r), ba.log_value(r)); };
  auto log_derivative = [&](double r) { return std::fmax(ab.log_derivative(r), ba.log_derivative(r)); };
  return {decreasing_below(log_value, log_bound_value, start) * radius_margin,
          decreasing_below(log_derivative, log_bound_derivative, start) * radius_margin};
}

}  // namespace engine

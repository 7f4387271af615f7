/*
 * Turns one mode's absorption and emission trace sums into rates, an occupation nq, a net rate rq
 * and a power.
 */
#include "transport/power_balance.h"

namespace transport {

namespace {

constexpr double ev_per_hartree = 27.2114;
constexpr double planck_ev_s = 4.135669e-15;
constexpr double joule_per_ev = 1.60217733e-19;

}  // namespace

ModeBalance balance_mode(double aqsum, double eqsum, double estep, double freq, double jq, double nq0) {
  ModeBalance b;
  // Each rate is 2 x sum x estep, scaled by ev_per_hartree / planck_ev_s.
  b.eq = 2.0 * eqsum * estep * ev_per_hartree / planck_ev_s;
  b.aq = 2.0 * aqsum * estep * ev_per_hartree / planck_ev_s;
  const double d = b.aq - b.eq + jq;
  b.nq = (b.eq + nq0 * jq) / d;
  b.rq = (jq / d) * ((1.0 + nq0) * b.eq - nq0 * b.aq);
  b.power = b.rq * freq * joule_per_ev * ev_per_hartree;
  return b;
}

}  // namespace transport

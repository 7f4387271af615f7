#include "transport/driver/power_balance.h"

#include <limits>

#include "transport/units.h"

namespace transport {

ModeBalance balance_mode(double aqsum, double eqsum, double estep, double freq, double jq, double nq0) {
  ModeBalance b;
  b.eq = 2.0 * eqsum * estep * ev_per_hartree / planck_ev_s;
  b.aq = 2.0 * aqsum * estep * ev_per_hartree / planck_ev_s;
  const double d = b.aq - b.eq + jq;
  if (d == 0.0) {
    // Rates that balance exactly. Without emission the mode exchanges
    // nothing (no absorption, no damping either) and keeps its bath
    // population; with emission nothing balances it, there is no steady
    // state and the population grows without bound. Never 0/0.
    const double inf = std::numeric_limits<double>::infinity();
    b.nq = b.eq == 0.0 ? nq0 : inf;
    if (b.eq != 0.0 && jq != 0.0) b.rq = b.power = inf;
    return b;
  }
  b.nq = (b.eq + nq0 * jq) / d;
  b.rq = (jq / d) * ((1.0 + nq0) * b.eq - nq0 * b.aq);
  b.power = b.rq * freq * joule_per_ev * ev_per_hartree;
  return b;
}

}  // namespace transport

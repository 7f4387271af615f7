// Made-up Slater-Koster tables for the tests of the integral interpolation
// and of the two-centre blocks: smooth functions of the distance, different
// for every parameter and every ordered type pair, so that a block that
// takes the integrals of the wrong pair or the wrong parameter shows.
#pragma once

#include <cmath>
#include <functional>

#include "engine/global_tables_guard.h"
#include "engine/tables/global_tables.h"

namespace tables = engine::tables;

namespace sk_synthetic {

// Integral p (1..10) of the ordered pair (i, j) at r (Bohr): a damped
// exponential that is still clearly non-zero at the end of a 10 Bohr table.
// Integrals between like shells (ss, pp, dd) are the same in the files
// (i, j) and (j, i), as they are physically; the mixed ones (sp, sd, pd:
// the first-named shell on type i) differ.
inline double integral(bool overlap, int p, int i, int j, double r) {
  const bool mixed = p == 4 || p == 5 || p == 8 || p == 9;
  const double a = mixed ? 0.13 * i + 0.07 * j : 0.1 * (i + j);
  const double b = mixed ? 0.01 * (i + 2 * j) : 0.015 * (i + j);
  const double sign = (p % 3 == 0) ? -1.0 : 1.0;
  const double amp = (overlap ? 0.45 : -0.35) * sign * (1.0 + 0.1 * p) * (1.0 + a);
  const double decay = 0.30 + 0.015 * p + b;
  return amp * (1.0 + 0.2 * r) * std::exp(-decay * r);
}

// Fills the table of the ordered pair (i, j): n lines of step dr, line k at
// r = (k-1)*dr; f(overlap, p, r) gives the values.
inline void fill_pair(int i, int j, double dr, int n, const std::function<double(bool, int, double)>& f) {
  tables::setup::sktab.tabstep(i, j) = dr;
  tables::setup::sktab.tablen(i, j) = n;
  for (int k = 1; k <= n; ++k)
    for (int p = 1; p <= 10; ++p) {
      tables::setup::sktab.hamtab(p, k, i, j) = f(false, p, (k - 1) * dr);
      tables::setup::sktab.ovltab(p, k, i, j) = f(true, p, (k - 1) * dr);
    }
}

// Saves the global tables that the tests change and restores them.
using engine_testing::GlobalTablesGuard;

// Four types: 1 s, 2 sp, 3 spd, 4 spd; every ordered pair tabulated with
// dr = 0.02 Bohr and 500 lines (cut-off 10.26 Bohr); on-site energies
// (d, p, s) distinct per type.
inline void install_four_types() {
  const int shells[4] = {1, 2, 3, 3};
  for (int t = 1; t <= 4; ++t) {
    tables::setup::lmax.lmax(t) = shells[t - 1];
    tables::setup::sktab.onsite(1, t) = -0.10 - 0.01 * t;
    tables::setup::sktab.onsite(2, t) = -0.20 - 0.01 * t;
    tables::setup::sktab.onsite(3, t) = -0.50 - 0.01 * t;
  }
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      fill_pair(i, j, 0.02, 500, [i, j](bool overlap, int p, double r) { return integral(overlap, p, i, j, r); });
}

}  // namespace sk_synthetic

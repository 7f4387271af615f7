#include "engine/hamiltonian/slater_koster_integrals.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

using Table = decltype(SkTab::hamtab);

constexpr int params_per_line = 10;
constexpr double tail_length = 0.30000001192092896;  // 0.3 Bohr in single precision
constexpr double coinciding = 9.99999993922529e-09;  // 1e-8 Bohr^2 in single precision
constexpr double cutoff_widening = 1e-12;            // relative

// Grid of one ordered pair: n lines with step dr; the tail ends at line m.
struct Grid {
  int n;
  double dr;
  int m;
};

Grid pair_grid(int i, int j) {
  const int n = tables::sktab.tablen(i, j);
  const double dr = tables::sktab.tabstep(i, j);
  if (n < 3 || n > cap::tab_max || !(dr > 0.0))
    throw std::invalid_argument("Slater-Koster table of pair " + std::to_string(i) + "," + std::to_string(j) + " has " +
                                std::to_string(n) + " lines of step " + std::to_string(dr) +
                                " Bohr; interpolation needs 3 to " + std::to_string(cap::tab_max) +
                                " lines and a positive step");
  return {n, dr, static_cast<int>((n - 1) + tail_length / dr)};
}

// Coefficients of the last-interval cubic y1 + a1 t + a2 t^2 + a3 t^3.
struct Cubic {
  double a1, a2, a3;
};

Cubic last_interval_cubic(double y0, double y1, double y2, double x0, double x1, double h, double dr) {
  const double d2 = (y0 - 2.0 * y1 + y2) / (dr * dr);
  const double a1 = (y1 - y0) / dr + (d2 / 2.0) * (x1 - x0);
  const double a2 = d2 / 2.0;
  const double a3 = (y2 - y1) / (h * h * h) - a1 / (h * h) - a2 / h;
  return {a1, a2, a3};
}

// Where r falls on the grid; the first applicable case wins.
enum class Regime { newton, last_interval, tail, beyond };

// Interpolates the parameters first..10 of the table `tab` of pair (i, j)
// at distance r into parm.
void interpolate(const Table& tab, int i, int j, double r, int first, SkParams& parm) {
  const Grid g = pair_grid(i, j);
  // k = int(r/dr + 1), the line at or just below r; decided in floating
  // point first so that a far distance cannot overflow the integer.
  const double kr = r / g.dr + 1.0;
  int k = 0;
  Regime regime = Regime::beyond;
  if (kr < std::max(g.m, g.n)) {
    k = static_cast<int>(kr);
    if (k + 2 <= g.n)
      regime = Regime::newton;
    else if (k == g.n - 1)
      regime = Regime::last_interval;
    else if (k < g.m)
      regime = Regime::tail;
  }
  const double* line1 = &tab(1, 1, i, j);  // parameter p of line k: line1[(k-1)*10 + p-1]
  auto value = [&](int line, int p) { return line1[(line - 1) * params_per_line + (p - 1)]; };
  const double x0 = (g.n - 3) * g.dr;
  const double x1 = (g.n - 2) * g.dr;
  const double x2 = (g.n - 1) * g.dr;
  for (int p = first; p <= params_per_line; ++p) {
    switch (regime) {
      case Regime::newton: {
        const double y0 = value(k, p), y1 = value(k + 1, p), y2 = value(k + 2, p);
        const double f = (r - (k - 1) * g.dr) / g.dr;
        parm(p) = y0 + f * (y1 - y0) + f * (f - 1.0) / 2.0 * (y0 - 2.0 * y1 + y2);
        break;
      }
      case Regime::last_interval:
        parm(p) = cubicspline(value(g.n - 2, p), value(g.n - 1, p), value(g.n, p), x0, x1, r - x1, x2 - x1, g.dr);
        break;
      case Regime::tail:
        parm(p) =
            spline5th(value(g.n - 2, p), value(g.n - 1, p), value(g.n, p), x0, x1, x2, r - (g.m - 1) * g.dr, g.dr, g.m);
        break;
      case Regime::beyond:
        parm(p) = 0.0;
        break;
    }
  }
}

}  // namespace

int sk_first_parameter(int lmax_i, int lmax_j) {
  const int big = std::max(lmax_i, lmax_j);
  const int small = std::min(lmax_i, lmax_j);
  if (big >= 3) return small >= 3 ? 1 : small == 2 ? 4 : 8;
  if (big == 2) return small == 2 ? 6 : 9;
  return 10;
}

void skhpar(int i, int j, double r2, SkParams& parm) {
  if (r2 < coinciding) {
    parm(11) = tables::sktab.onsite(1, i);
    parm(12) = tables::sktab.onsite(2, i);
    parm(13) = tables::sktab.onsite(3, i);
    return;
  }
  interpolate(tables::sktab.hamtab, i, j, std::sqrt(r2), sk_first_parameter(tables::lmax.lmax(i), tables::lmax.lmax(j)),
              parm);
}

void skspar(int i, int j, double r2, SkParams& parm) {
  if (r2 < coinciding) {
    parm(11) = 1.0;
    parm(12) = 1.0;
    parm(13) = 1.0;
    return;
  }
  interpolate(tables::sktab.ovltab, i, j, std::sqrt(r2), sk_first_parameter(tables::lmax.lmax(i), tables::lmax.lmax(j)),
              parm);
}

double cubicspline(double y0, double y1, double y2, double x0, double x1, double t, double h, double dr) {
  const Cubic c = last_interval_cubic(y0, y1, y2, x0, x1, h, dr);
  return y1 + c.a1 * t + c.a2 * (t * t) + c.a3 * (t * t * t);
}

double spline5th(double y0, double y1, double y2, double x0, double x1, double x2, double u, double dr, int m) {
  const double h = x2 - x1;
  const Cubic c = last_interval_cubic(y0, y1, y2, x0, x1, h, dr);
  const double slope = c.a1 + 2.0 * c.a2 * h + 3.0 * c.a3 * (h * h);
  const double curvature = 2.0 * c.a2 + 6.0 * c.a3 * h;
  const double d = x2 - (m - 1) * dr;  // last grid point relative to the cut-off, negative
  const double d2 = d * d, d3 = d2 * d, d4 = d2 * d2, d5 = d4 * d;
  const double c3 = 10.0 * y2 / d3 - 4.0 * slope / d2 + curvature / (2.0 * d);
  const double c4 = -15.0 * y2 / d4 + 7.0 * slope / d3 - curvature / d2;
  const double c5 = 6.0 * y2 / d5 - 3.0 * slope / d4 + curvature / (2.0 * d3);
  return (u * u * u) * (c3 + c4 * u + c5 * (u * u));
}

double sk_cutoff(int i, int j) {
  const Grid g = pair_grid(i, j);
  return (std::max(g.m, g.n) - 1) * g.dr * (1.0 + cutoff_widening);
}

}  // namespace engine

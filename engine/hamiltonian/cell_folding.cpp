#include "engine/hamiltonian/cell_folding.h"

#include <cmath>

#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

using Vec = std::array<double, 3>;
using Mat3 = FArray<double, 3, 3>;

// Fractional coordinates f_n = sum_k r_k * latinv(k, n).
Vec fractional(const Vec& r, const Mat3& latinv) {
  Vec f{};
  for (int n = 1; n <= 3; ++n) {
    double s = 0.0;
    for (int k = 1; k <= 3; ++k) s += r[k - 1] * latinv(k, n);
    f[n - 1] = s;
  }
  return f;
}

// Brings each fractional coordinate once towards [-1/2, 1/2]: a value above
// 1/2 loses one cell, then a value below -1/2 gains one.
void fold_once(Vec& f) {
  for (double& fn : f) {
    if (fn > 0.5) fn -= 1.0;
    if (fn < -0.5) fn += 1.0;
  }
}

// r_d = origin_d + f_1 a_1d + f_2 a_2d + f_3 a_3d.
Vec cartesian(const Vec& origin, const Vec& f, const Mat3& latvec) {
  Vec r = origin;
  for (int d = 1; d <= 3; ++d)
    for (int n = 1; n <= 3; ++n) r[d - 1] += f[n - 1] * latvec(n, d);
  return r;
}

}  // namespace

void coordback(double& x, double& y, double& z) {
  const Vec origin{tables::box.cellorigin(1), tables::box.cellorigin(2), tables::box.cellorigin(3)};
  Vec f = fractional({x - origin[0], y - origin[1], z - origin[2]}, tables::box.latinv);
  fold_once(f);
  const Vec r = cartesian(origin, f, tables::box.latvec);
  x = r[0];
  y = r[1];
  z = r[2];
}

double shortvertice(const FArray<double, 3, 3>& latvec) {
  // Squared lengths of a1, a2, a3, a1 - a2, a1 - a3, a3 - a2 in this order.
  static constexpr int pairs[6][2] = {{1, 0}, {2, 0}, {3, 0}, {1, 2}, {1, 3}, {3, 2}};
  FArray<double, 6> length2;
  for (int v = 1; v <= 6; ++v) {
    const int p = pairs[v - 1][0], q = pairs[v - 1][1];
    double s = 0.0;
    for (int d = 1; d <= 3; ++d) {
      const double c = latvec(p, d) - (q == 0 ? 0.0 : latvec(q, d));
      s += c * c;
    }
    length2(v) = s;
  }
  double shortest = length2(1);
  for (int v = 2; v <= 6; ++v)
    if (length2(v) < shortest) shortest = length2(v);
  return std::sqrt(shortest);
}

void difback(std::array<double, 3>& v, const FArray<double, 3, 3>& latvec, const FArray<double, 3, 3>& latinv) {
  Vec f = fractional(v, latinv);
  fold_once(f);
  v = cartesian({0.0, 0.0, 0.0}, f, latvec);
}

}  // namespace engine

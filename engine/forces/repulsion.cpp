#include "engine/forces/repulsion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

// Below this distance (0.01 in single precision) a pair adds nothing.
constexpr double min_distance = 0.009999999776482582;

// Spline interval k of the pair (a, b) holding r: the first interval with
// start <= r <= end. A distance that falls in a gap between intervals takes
// the last interval that starts below it, so the potential continues the
// polynomial on its left. 0 when no interval starts at or below r.
int interval(double r, int a, int b) {
  int below = 0;
  for (int k = 1; k <= tables::spltab.splnint(a, b); ++k) {
    if (tables::spltab.splknot(1, k, a, b) > r) continue;
    if (r <= tables::spltab.splknot(2, k, a, b)) return k;
    below = k;
  }
  return below;
}

using Vec = std::array<double, 3>;

// Image vectors p a1 + q a2 + s a3 of the periodic sums, p outermost and s
// innermost; the origin alone for a cluster.
std::vector<Vec> image_vectors(bool periodic, const Lattice& latvec, const FArray<int, 3>& nimage) {
  if (!periodic) return {Vec{0.0, 0.0, 0.0}};
  std::vector<Vec> images;
  for (int p = -nimage(1); p <= nimage(1); ++p)
    for (int q = -nimage(2); q <= nimage(2); ++q)
      for (int s = -nimage(3); s <= nimage(3); ++s) {
        Vec r;
        for (int c = 1; c <= 3; ++c) r[c - 1] = p * latvec(1, c) + q * latvec(2, c) + s * latvec(3, c);
        images.push_back(r);
      }
  return images;
}

// Squared distance per type pair beyond which the potential and its
// derivative are exactly zero (past both the cut-off and the head), with a
// margin that makes the test safe against the rounding of the square root.
FArray<double, cap::max_types, cap::max_types> reach_squared() {
  FArray<double, cap::max_types, cap::max_types> reach2;
  for (int a = 1; a <= cap::max_types; ++a)
    for (int b = 1; b <= cap::max_types; ++b) {
      const double reach = std::max(tables::spltab.splcut(a, b), tables::spltab.splknot(1, 1, a, b));
      reach2(a, b) = reach * reach * (1.0 + 1e-12);
    }
  return reach2;
}

double squared(const Vec& d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }
Vec pair_difference(const Coordinates& x, int a, int b) {
  return {x(1, a) - x(1, b), x(2, a) - x(2, b), x(3, a) - x(3, b)};
}
Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Energy of every atom with its own lattice images: half the pair energy
// summed over R != 0, that is each pair of images R and -R once. The image
// list is symmetric about the origin at its middle, so the entries after the
// middle hold one image of each pair. The term does not depend on the
// positions, so it adds no force.
double self_image_energy(int nn, const TypeTable& izp, const std::vector<Vec>& images,
                         const FArray<double, cap::max_types, cap::max_types>& reach2) {
  double e = 0.0;
  for (int i = 1; i <= nn; ++i) {
    const int a = izp(i);
    for (std::size_t k = images.size() / 2 + 1; k < images.size(); ++k) {
      const double d2 = squared(images[k]);
      if (d2 > reach2(a, a)) continue;  // exactly zero
      e += repen(std::sqrt(d2), a, a);
    }
  }
  return e;
}

}  // namespace

double repen(double r, int a, int b) {
  if (r < min_distance) return 0.0;
  if (r < tables::spltab.splknot(1, 1, a, b))
    return std::exp(tables::spltab.splexp(2, a, b) - tables::spltab.splexp(1, a, b) * r) +
           tables::spltab.splexp(3, a, b);
  if (r > tables::spltab.splcut(a, b)) return 0.0;
  const int k = interval(r, a, b);
  if (k == 0) return 0.0;
  const double dr = r - tables::spltab.splknot(1, k, a, b);
  auto c = [&](int n) { return tables::spltab.splcoef(n, k, a, b); };
  const double cubic = c(1) + c(2) * dr + c(3) * dr * dr + c(4) * dr * dr * dr;
  if (k < tables::spltab.splnint(a, b)) return cubic;
  return cubic + c(5) * dr * dr * dr * dr + c(6) * dr * dr * dr * dr * dr;
}

double grdrep(double r, int a, int b) {
  if (r < min_distance) return 0.0;
  if (r < tables::spltab.splknot(1, 1, a, b))
    return -tables::spltab.splexp(1, a, b) *
           std::exp(tables::spltab.splexp(2, a, b) - tables::spltab.splexp(1, a, b) * r);
  if (r > tables::spltab.splcut(a, b)) return 0.0;
  const int k = interval(r, a, b);
  if (k == 0) return 0.0;
  const double dr = r - tables::spltab.splknot(1, k, a, b);
  auto c = [&](int n) { return tables::spltab.splcoef(n, k, a, b); };
  const double cubic = c(2) + 2.0 * c(3) * dr + 3.0 * c(4) * dr * dr;
  if (k < tables::spltab.splnint(a, b)) return cubic;
  return cubic + 4.0 * c(5) * dr * dr * dr + 5.0 * c(6) * dr * dr * dr * dr;
}

void repulsive(int nn, const TypeTable& izp, bool periodic, const Coordinates& x, const Lattice& latvec,
               const FArray<int, 3>& nimage, double& erep) {
  const std::vector<Vec> images = image_vectors(periodic, latvec, nimage);
  const auto reach2 = reach_squared();
  for (int i = 1; i <= nn - 1; ++i) {
    for (int j = i + 1; j <= nn; ++j) {
      const int a = izp(i), b = izp(j);
      const Vec rij = pair_difference(x, i, j);
      for (const Vec& image : images) {
        const Vec d = minus(rij, image);
        const double d2 = squared(d);
        if (d2 > reach2(a, b)) continue;  // exactly zero
        erep += repen(std::sqrt(d2), a, b);
      }
    }
  }
  if (periodic) erep += self_image_energy(nn, izp, images, reach2);
}

void repulsivegrd(int nn, int nmove, const TypeTable& izp, bool periodic, const Coordinates& x, const Lattice& latvec,
                  const FArray<int, 3>& nimage, Coordinates& hgrad, int threads) {
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) hgrad(c, i) = 0.0;
  const std::vector<Vec> images = image_vectors(periodic, latvec, nimage);
  const auto reach2 = reach_squared();
  // The cluster takes 0.01 as a double, the cell the single-precision value.
  const double nearest = periodic ? min_distance : 0.01;
  // One moveable atom per item: its gradient is summed by one thread alone,
  // in the same order whatever the threads.
  parallel_for(std::min(nmove, nn), threads, [&](int j, int) {
    double gj[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i <= nn; ++i) {
      const int a = izp(i), b = izp(j);
      const Vec rji = pair_difference(x, j, i);
      for (const Vec& image : images) {
        const Vec d = minus(rji, image);
        const double d2 = squared(d);
        if (d2 > reach2(a, b)) continue;  // exactly zero
        const double r = std::sqrt(d2);
        if (r < nearest) continue;
        const double g = grdrep(r, a, b);
        for (int c = 1; c <= 3; ++c) gj[c - 1] += g * d[c - 1] / r;
      }
    }
    for (int c = 1; c <= 3; ++c) hgrad(c, j) = gj[c - 1];
  });
}

}  // namespace engine

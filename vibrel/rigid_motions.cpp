#include "vibrel/rigid_motions.h"

#include <cmath>

#include "common/text/free_format_output.h"

namespace vibrel {

using namespace cmn;

namespace {
// A rotation vector shorter than this is left unnormalised (it is zero).
constexpr double zero_rotation = 1e-8;
// A vector whose remainder after Gram-Schmidt is shorter than this is
// linearly dependent on the kept ones.
constexpr double dependent_length = 1e-4;
// Inversion partners: squared distance of the mirror image (Bohr^2) and
// mass difference (amu).
constexpr double mirror_distance2 = 1e-4;
constexpr double mirror_mass = 1e-4;

double metric_dot(const VibrelInput& v, int j, int k) {
  double s = 0.0;
  for (int q = 1; q <= v.n3; ++q) s = s + v.over(q, q) * v.tr(q, j) * v.tr(q, k);
  return s;
}

double metric_length(const VibrelInput& v, int k) { return std::sqrt(metric_dot(v, k, k)); }

void fill_translations_and_rotations(VibrelInput& v) {
  for (int k = 1; k <= 6; ++k)
    for (int q = 1; q <= v.n3; ++q) v.tr(q, k) = 0.0;
  const double t = 1.0 / std::sqrt(v.total_mass);
  for (int a = 1; a <= v.nat; ++a) {
    const int q = 3 * (a - 1);
    v.tr(q + 1, 1) = t;
    v.tr(q + 2, 2) = t;
    v.tr(q + 3, 3) = t;
    const double x = v.rgr(q + 1), y = v.rgr(q + 2), z = v.rgr(q + 3);
    v.tr(q + 2, 4) = -z;  // about x: (0, -z, y)
    v.tr(q + 3, 4) = y;
    v.tr(q + 1, 5) = z;  // about y: (z, 0, -x)
    v.tr(q + 3, 5) = -x;
    v.tr(q + 1, 6) = -y;  // about z: (-y, x, 0)
    v.tr(q + 2, 6) = x;
  }
  for (int k = 4; k <= 6; ++k) {
    const double len = metric_length(v, k);
    if (len > zero_rotation)
      for (int q = 1; q <= v.n3; ++q) v.tr(q, k) = v.tr(q, k) / len;
  }
}
}  // namespace

void rigid_motion_vectors(VibrelInput& v, LineSink& out) {
  fill_translations_and_rotations(v);
  v.ntr = 1;
  for (int k = 2; k <= 6; ++k) {
    for (int j = 1; j <= v.ntr; ++j) {
      const double p = metric_dot(v, j, k);
      for (int q = 1; q <= v.n3; ++q) v.tr(q, k) = v.tr(q, k) - p * v.tr(q, j);
    }
    const double len = metric_length(v, k);
    if (len < dependent_length) {
      list_write(out, "Linear dependency in rotational modes, ", "assuming linear molecule");
      list_write(out);
      continue;
    }
    ++v.ntr;
    for (int q = 1; q <= v.n3; ++q) v.tr(q, v.ntr) = v.tr(q, k) / len;
  }
}

void find_inversion_partners(VibrelInput& v, LineSink& out) {
  v.inversion = true;
  for (int i = 1; i <= v.nat && v.inversion; ++i) {
    v.ioppo(i) = 0;
    for (int j = 1; j <= v.nat; ++j) {
      double d2 = 0.0;
      for (int c = 1; c <= 3; ++c) {
        const double s = v.rgr(3 * (i - 1) + c) + v.rgr(3 * (j - 1) + c);
        d2 = d2 + s * s;
      }
      if (d2 < mirror_distance2 && std::fabs(v.over(3 * i, 3 * i) - v.over(3 * j, 3 * j)) < mirror_mass) {
        v.ioppo(i) = j;
        break;
      }
    }
    if (v.ioppo(i) == 0) v.inversion = false;
  }
  list_write(out, v.inversion ? "Inversion symmetry found" : "No inversion symmetry found");
  list_write(out);
}

}  // namespace vibrel

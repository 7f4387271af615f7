// The lattice sums written out plainly, as the reference of the tests:
// every shell visited whole, every term formed, every cosine computed, each
// sum ending after the first shell whose measure passes the test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/electrostatics/ewald.h"
#include "engine/electrostatics/gamma.h"

namespace ewald_const = engine::ewald_const;
using engine::gam12;
using engine::gam121;
using engine::Lattice;
using engine::rezvol;
using engine::terfc;
using engine::Vec3;

namespace literal_sums {

inline constexpr double tol = ewald_const::gamma_tol;

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Calls f(i, j, k) for the triples of cube shell s, in ascending
// lexicographic order (the whole cube scanned, the inside skipped).
template <class F>
void for_shell(int s, F&& f) {
  for (int i = -s; i <= s; ++i)
    for (int j = -s; j <= s; ++j)
      for (int k = -s; k <= s; ++k)
        if (std::max({std::abs(i), std::abs(j), std::abs(k)}) == s) f(i, j, k);
}

inline Vec3 combine(const Lattice& basis, int i, int j, int k) {
  Vec3 v;
  for (int c = 1; c <= 3; ++c) v[c - 1] = i * basis(1, c) + j * basis(2, c) + k * basis(3, c);
  return v;
}

// shell(s, measure) adds the terms of shell s; the sum ends after the first
// shell from `test` on whose measure is within tol, or after `last`.
// Returns the last shell summed.
template <class F>
int plain_shells(int first, int test, int last, F shell) {
  for (int s = first; s <= last; ++s) {
    double measure = 0.0;
    shell(s, measure);
    if (s >= test && std::fabs(measure) <= tol) return s;
  }
  return last;
}

// f(d, |d|) for d = r - R over the lattice vectors R of shell s.
template <class F>
void for_lattice_shell(int s, const Lattice& l, const Vec3& r, F f) {
  for_shell(s, [&](int i, int j, int k) {
    const Vec3 lat = combine(l, i, j, k);
    const Vec3 d{r[0] - lat[0], r[1] - lat[1], r[2] - lat[2]};
    f(d, std::sqrt(dot(d, d)));
  });
}

// f(G, |G|^2, exp(|G|^2 / (-4 alpha^2))) over the reciprocal vectors of shell s.
template <class F>
void for_reciprocal_shell(int s, const Lattice& b, double alpha, F f) {
  for_shell(s, [&](int i, int j, int k) {
    const Vec3 g = combine(b, i, j, k);
    const double g2 = dot(g, g);
    f(g, g2, std::exp(g2 / (-4.0 * alpha * alpha)));
  });
}

// A sum's result with the last shell of each of its parts (of the
// short-range sums in `real`) and the sum of the sizes of its terms, the
// scale of its rounding.
template <class T>
struct Summed {
  T value;
  int reciprocal = 0, real = 0;
  double size = 0.0;
};

inline Summed<double> shortrange(const Vec3& r, const Lattice& l, double ua, double ub) {
  double total = 0.0;
  const int last = plain_shells(0, 3, 50, [&](int s, double& measure) {
    for_lattice_shell(s, l, r, [&](const Vec3&, double dist) {
      const double g = gam12(dist, ua, ub);
      const double term = dist >= ewald_const::short_distance ? g - 1.0 / dist : g;
      total += term;
      measure += term;
    });
  });
  return {total, 0, last};
}

inline Summed<Vec3> shortrange1(const Vec3& r, const Lattice& l, double ua, double ub) {
  Vec3 grad{0.0, 0.0, 0.0};
  double size = 0.0;
  const int last = plain_shells(0, 3, 100, [&](int s, double& measure) {
    for_lattice_shell(s, l, r, [&](const Vec3& d, double dist) {
      const double g1 = gam121(dist, ua, ub);
      const double f = dist >= ewald_const::short_distance ? g1 + 1.0 / (dist * dist * dist) : g1;
      for (int c = 0; c < 3; ++c) grad[c] += f * d[c];
      measure += f;
      size += std::fabs(f) * dist;
    });
  });
  return {grad, 0, last, size};
}

inline Summed<double> phi(const Vec3& r, const Lattice& l, double alpha) {
  Lattice b;
  double vol = 0.0;
  rezvol(l, b, vol);
  double recip = 0.0;
  Summed<double> out{0.0};
  out.reciprocal = plain_shells(1, 2, 20, [&](int s, double& measure) {
    for_reciprocal_shell(s, b, alpha, [&](const Vec3& g, double g2, double damping) {
      const double term = damping / g2 * std::cos(dot(g, r));
      recip += term;
      measure += term / vol;
    });
  });
  recip = recip * ewald_const::four_pi / vol;
  double real = 0.0;
  out.real = plain_shells(0, 2, 20, [&](int s, double& measure) {
    for_lattice_shell(s, l, r, [&](const Vec3&, double dist) {
      if (dist > ewald_const::zero_distance) {
        real += terfc(alpha * dist) / dist;
        measure += terfc(alpha * dist) / dist;
      } else {
        measure = tol + ewald_const::extra_measure;
      }
    });
  });
  out.value = (real + recip) - ewald_const::pi / (alpha * alpha * vol);
  if (dot(r, r) < ewald_const::zero_distance) out.value -= 2.0 * alpha / ewald_const::sqrt_pi;
  return out;
}

// For r on no lattice point but 0 (no guard against a zero distance).
inline Summed<Vec3> phi1(const Vec3& r, const Lattice& l, double alpha) {
  Summed<Vec3> out{{0.0, 0.0, 0.0}};
  if (dot(r, r) < ewald_const::zero_distance) return out;
  Lattice b;
  double vol = 0.0;
  rezvol(l, b, vol);
  Vec3 recip{0.0, 0.0, 0.0};
  out.reciprocal = plain_shells(1, 2, 20, [&](int s, double& measure) {
    for_reciprocal_shell(s, b, alpha, [&](const Vec3& g, double g2, double damping) {
      const double e = -std::sin(dot(g, r)) * damping / g2;
      for (int c = 0; c < 3; ++c) recip[c] += e * g[c];
      measure += std::fabs(e) / vol;
      out.size += std::fabs(e) * std::sqrt(g2) * ewald_const::four_pi / vol;
    });
  });
  for (double& c : recip) c = c * ewald_const::four_pi / vol;
  Vec3 real{0.0, 0.0, 0.0};
  out.real = plain_shells(0, 2, 20, [&](int s, double& measure) {
    for_lattice_shell(s, l, r, [&](const Vec3& d, double dist) {
      const double f = (-terfc(alpha * dist) -
                        ewald_const::two_over_sqrt_pi * alpha * dist * std::exp(-(alpha * alpha) * (dist * dist))) /
                       (dist * dist * dist);
      for (int c = 0; c < 3; ++c) real[c] += f * d[c];
      measure += f;
      out.size += std::fabs(f) * dist;
    });
  });
  out.value = {real[0] + recip[0], real[1] + recip[1], real[2] + recip[2]};
  return out;
}

}  // namespace literal_sums

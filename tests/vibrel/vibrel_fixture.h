// In-memory set-up of vibrel's input tables for tests of single steps.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "vibrel/vibrel_tables.h"

using vibrel::VibrelInput;

namespace vibrel_test {

struct PointMass {
  double mass;                // amu
  std::array<double, 3> pos;  // Bohr
};

// nat, n3, the mass matrix, the total mass, the centre of mass and the
// centre-of-mass coordinates of the given atoms.
inline std::unique_ptr<VibrelInput> make_input(const std::vector<PointMass>& atoms) {
  auto v = std::make_unique<VibrelInput>();
  v->nat = static_cast<int>(atoms.size());
  v->n3 = 3 * v->nat;
  for (const PointMass& a : atoms) v->total_mass += a.mass;
  for (int c = 1; c <= 3; ++c) {
    double s = 0.0;
    for (const PointMass& a : atoms) s += a.mass * a.pos[c - 1];
    v->cnt(c) = s / v->total_mass;
  }
  for (int i = 1; i <= v->nat; ++i)
    for (int c = 1; c <= 3; ++c) {
      const int q = 3 * (i - 1) + c;
      v->over(q, q) = atoms[i - 1].mass;
      v->rgr(q) = atoms[i - 1].pos[c - 1] - v->cnt(c);
    }
  return v;
}

}  // namespace vibrel_test

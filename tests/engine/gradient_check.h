// Central differences of an energy of the atom positions against its
// analytic gradient.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "engine/tables/structure_file.h"

using engine::Coordinates;

namespace gradient_check {

// The gradient g of the first nmove of nn atoms at x must match the
// central differences of `energy` with step h (Bohr) within tol; the
// gradient of the other atoms must be zero.
inline void expect_gradient_matches_energy(const Coordinates& g, const Coordinates& x, int nn, int nmove, double h,
                                           double tol, const std::function<double(const Coordinates&)>& energy) {
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) {
      if (i > nmove) {
        EXPECT_EQ(g(c, i), 0.0) << "atom " << i;
        continue;
      }
      Coordinates xp = x, xm = x;
      xp(c, i) += h;
      xm(c, i) -= h;
      EXPECT_NEAR(g(c, i), (energy(xp) - energy(xm)) / (2 * h), tol) << "atom " << i << " direction " << c;
    }
}

}  // namespace gradient_check

// Folding of points and difference vectors into the periodic cell.
//
// A point r (Bohr) has the fractional coordinates f = (r - cellorigin) * latinv;
// folding brings each f_n once into [-1/2, 1/2] and rebuilds the point as
// cellorigin + sum_n f_n a_n, a_n being the rows of the lattice matrix.
#pragma once

#include <array>

#include "common/farray.h"

namespace engine {

using cmn::FArray;

// Folds the point (x, y, z) into the cell of the global table `box`,
// centred on its origin. Each fractional coordinate moves by at most one
// cell, so a point further out comes only one cell closer.
void coordback(double& x, double& y, double& z);

// Length (Bohr) of the shortest of the six cell vectors a1, a2, a3,
// a1 - a2, a1 - a3, a3 - a2 of the lattice `latvec` (rows).
double shortvertice(const FArray<double, 3, 3>& latvec);

// Folds the difference vector v (no origin involved) into the cell of the
// lattice `latvec` (rows) whose inverse is `latinv`.
void difback(std::array<double, 3>& v, const FArray<double, 3, 3>& latvec, const FArray<double, 3, 3>& latinv);

}  // namespace engine

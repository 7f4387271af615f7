/*
 * Converts Hessian entries to the phonon unit, unpacks a row-wise lower triangle into a full
 * symmetric matrix, and spreads each atom type's mass over its three degrees of freedom.
 */
#include "transport/phonon/force_constants.h"

#include <cstddef>

#include "transport/units.h"

namespace transport {

using namespace cmn;

double scale_force_constant(double k) {
  return k * per_s2_of_hartree_per_bohr2_amu / four_pi_squared * planck_hartree_s_squared;
}

Mat<double> scaled_force_constants(const std::vector<double>& triangle, int ndof) {
  Mat<double> k(ndof, ndof);
  std::size_t at = 0;
  for (int i = 1; i <= ndof; ++i)
    for (int j = 1; j <= i; ++j) {
      // at follows rows i and j ≤ i in order, for example ndof = 2 reads 0→(1,1), 1→(2,1),
      // 2→(2,2). .at throws std::out_of_range if the triangle is short.
      const double v = scale_force_constant(triangle.at(at++));
      k(i, j) = v;
      k(j, i) = v;
    }
  return k;
}

std::vector<double> dof_masses(int nattot, std::span<const int> izp, std::span<const double> xm) {
  std::vector<double> mass(std::size_t(3 * nattot));
  for (int a = 1; a <= nattot; ++a) {
    const int type = izp[detail::checked(a, int(izp.size()))];
    const double m = xm[detail::checked(type, int(xm.size()))];
    // Zero-based places 3a-3 to 3a-1, for example atom 2 fills 3, 4 and 5.
    for (int c = 0; c < 3; ++c) mass[std::size_t(3 * a - 3 + c)] = m;
  }
  return mass;
}

}  // namespace transport

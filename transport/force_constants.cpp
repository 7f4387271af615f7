/*
 * Turns the stored lower triangle of force constants into a full symmetric matrix scaled by the
 * product of three fixed factors, and gives each Cartesian degree of freedom the mass of its
 * atom's type.
 */
#include "transport/force_constants.h"

#include <cstddef>

namespace transport {

using namespace cmn;

double scale_force_constant(double k) { return k * 9.37583525e29 / 39.47841760435743 * 2.3098818815098037e-32; }

Mat<double> scaled_force_constants(const std::vector<double>& triangle, int ndof) {
  Mat<double> k(ndof, ndof);
  std::size_t at = 0;
  // The triangle is read row by row: for ndof = 2 the order is (1,1), (2,1), (2,2), and at()
  // throws if it holds fewer than ndof(ndof+1)/2 values.
  for (int i = 1; i <= ndof; ++i)
    for (int j = 1; j <= i; ++j) {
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
    // Atom a fills entries 3a-3..3a-1, so atom 1 gives indices 0, 1 and 2.
    for (int c = 0; c < 3; ++c) mass[std::size_t(3 * a - 3 + c)] = m;
  }
  return mass;
}

}  // namespace transport

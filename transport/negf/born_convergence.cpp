#include "transport/negf/born_convergence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace transport {

using namespace cmn;

namespace {

// Largest |Im a(i,j) - Im b(i,j)|, starting from `start`; a difference that
// is not a number makes the result not a number.
double largest_imaginary_change(const ComplexView& a, const ComplexView& b, double start) {
  double d = start;
  for (int j = 1; j <= a.cols(); ++j) {
    const auto* x = a.col(j);
    const auto* y = b.col(j);
    for (int i = 0; i < a.rows(); ++i) {
      const double change = std::abs(x[i].imag() - y[i].imag());
      if (std::isnan(change)) return change;
      d = std::max(d, change);
    }
  }
  return d;
}

}  // namespace

double checkconvscb(const ComplexView& gless, const ComplexView& ggreat, const ComplexView& stored_less,
                    const ComplexView& stored_great) {
  const double lowest = -std::numeric_limits<double>::max();
  const double dless = largest_imaginary_change(gless, stored_less, lowest);
  return largest_imaginary_change(ggreat, stored_great, dless);
}

}  // namespace transport

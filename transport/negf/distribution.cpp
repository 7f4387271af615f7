/*
 * Evaluates Fermi and Bose occupations with branches that replace the exponential outside a
 * window, so exp is never called with a large argument.
 */
#include "transport/negf/distribution.h"

#include <cmath>

namespace transport {

double fermi_f(double e, double mu, double kt) {
  // Only an exactly zero kT takes this branch; e = mu then gives 1.
  if (kt == 0.0) return e > mu ? 0.0 : 1.0;
  const double x = (e - mu) / kt;
  if (std::abs(x) > 10.0) return e > mu ? 0.0 : 1.0;
  return 1.0 / (std::exp(x) + 1.0);
}

double bose_f(double w, double kt) {
  if (kt == 0.0) return 0.0;
  const double x = w / kt;
  if (x > 50.0) return 0.0;
  if (x < 1e-100) return 1e10;
  return 1.0 / (std::exp(x) - 1.0);
}

std::complex<double> fermi_fc(double e, double mu, double kt) { return {fermi_f(e, mu, kt), 0.0}; }

std::complex<float> bose_fc(std::complex<double> w, double kt) {
  if (kt == 0.0) return {0.0f, 0.0f};
  const double x = w.real() / kt;
  if (x > 10.0) return {0.0f, 0.0f};
  if (x < 1e-10) return {1e10f, 0.0f};
  // The exponential takes the full complex w, while the cut-offs above test only its real part.
  return std::complex<float>(1.0 / (std::exp(w / kt) - 1.0));
}

}  // namespace transport

// Fermi-Dirac and Bose-Einstein occupations of the transport stage, with
// hard cut-offs that keep exp away from overflow. Energies, chemical
// potentials and thermal energies in Hartree.
#pragma once

#include <complex>

#include "transport/units.h"

namespace transport {

// kT (Hartree) of a temperature in kelvin, with the constant of every
// transport kernel that forms an occupation.
inline double thermal_energy(double kelvin) { return hartree_per_kelvin_transport * kelvin; }

// Fermi occupation of energy e for chemical potential mu. kT = 0 and
// |e - mu| > 10 kT (strictly) give the step: 0 above mu, 1 otherwise (e = mu
// gives 1); within ten thermal energies 1 / (exp((e - mu)/kT) + 1).
double fermi_f(double e, double mu, double kt);

// Bose occupation of a mode of energy w: 0 for kT = 0 or w/kT > 50
// (strictly), 1e10 for w/kT < 1e-100 (zero and negative energies), else
// 1 / (exp(w/kT) - 1).
double bose_f(double w, double kt);

// Auxiliary complex variants. fermi_fc: fermi_f with imaginary part 0.
std::complex<double> fermi_fc(double e, double mu, double kt);
// bose_fc: (0,0) for kT = 0 or Re w/kT > 10 (strictly), (1e10,0) for
// Re w/kT < 1e-10, else 1 / (exp(w/kT) - 1) with the complex exponential,
// rounded to single precision.
std::complex<float> bose_fc(std::complex<double> w, double kt);

}  // namespace transport

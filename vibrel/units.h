// The conversion factors of vibrel: positions in Angstrom on file and Bohr
// inside, eigenvalues of the mass-weighted Hessian in Hartree/(Bohr^2 amu).
#pragma once

namespace vibrel {

// Angstrom per Bohr, as vibrel converts the positions it reads.
inline constexpr double bohr = 0.529177;
// Angular frequency (1/s) of an eigenvalue in Hartree/(Bohr^2 amu): its
// square root times this.
inline constexpr double freqfac = 9.682889679e14;
// Angular frequency (1/s) to wavenumber (1/cm).
inline constexpr double wnfac = 5.308837459e-12;
// Angular frequency (1/s) to its zero-point energy (Hartree): half the
// reduced Planck constant in Hartree seconds.
inline constexpr double zpefac = 1.209442168e-17;
// Infrared intensity per Bohr^2 to per Angstrom^2: 1 / 0.529177249^2.
inline constexpr double irfac = 3.5710643119105887;

}  // namespace vibrel

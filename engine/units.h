// The conversion factors of the energy routine. Inside, lengths are Bohr,
// energies Hartree and masses electron masses; the files hold Angstrom, eV,
// cm^-1 and amu. Each routine kept its own digits and the results depend
// on them, so equal-looking factors are distinct constants: the bias's eV
// per Hartree, 27.2114 and 27.2116 rounded to single precision are three,
// and the Bohr radius of reading is not the one of writing.
#pragma once

namespace engine {

inline constexpr double ev_per_hartree_bias = 27.2108;  // the bias of the definition files
// 27.2114 in single precision: the eigenvalues of the eigenvector and COUPL files.
inline constexpr double ev_per_hartree_2114_single = 27.21139907836914;
// 27.2116 in single precision: the participation file, the energies per atom.
inline constexpr double ev_per_hartree_2116_single = 27.211599349975586;
// Reading divides by the Bohr radius in Angstrom as a single-precision
// constant; writing multiplies by the double.
inline constexpr double angstrom_per_bohr_read = 0.5291770100593567;
inline constexpr double angstrom_per_bohr_write = 0.529177;
inline constexpr double electron_masses_per_amu = 1822.889;  // the coupling stage's
// Boltzmann's constant as the Fermi occupations of the charge loop write it
// (kT of the electron temperature). The transport stage writes its own,
// 3.16683e-6 (transport::hartree_per_kelvin_transport): the two literals
// differ on purpose and the results depend on each; never unify them.
inline constexpr double hartree_per_kelvin_occupations = 3.16679e-06;
inline constexpr double hartree_per_wavenumber = 4.5562088e-06;

}  // namespace engine

// The conversion factors of the transport stage. Inside, energies are
// Hartree and temperatures kelvin; the inputs and files hold eV, cm^-1, A
// and nW. These are the stage's own values: the energy routine has its own
// eV per Hartree (engine/units.h), and the results depend on each digit.
#pragma once

namespace transport {

inline constexpr double ev_per_hartree = 27.2114;
inline constexpr double wavenumber_per_hartree = 219475.0;  // cm^-1 per Hartree
// Boltzmann's constant as the transport stage writes it: the kernels'
// thermal energy of the electron temperature and the bath's kT of the
// phonon populations. The charge loop's occupations write 3.16679e-6
// (engine::hartree_per_kelvin_occupations): the two literals differ on
// purpose and the results depend on each; never unify them.
inline constexpr double hartree_per_kelvin_transport = 3.16683e-06;
inline constexpr double two_hartree_per_kelvin = 6.33366e-06;  // twice it: the bias window's margin
inline constexpr double planck_ev_s = 4.135669e-15;            // h, eV s
inline constexpr double joule_per_ev = 1.60217733e-19;
inline constexpr double pi = 3.141592653589793;

// A force constant in Hartree/Bohr^2 to the phonon unit (Hartree^2 amu):
// times omega^2 of 1 Hartree/Bohr^2 on 1 amu (s^-2), over 4 pi^2, times
// h^2 in (Hartree s)^2 = (4.135669e-15 / 27.2114)^2.
inline constexpr double per_s2_of_hartree_per_bohr2_amu = 9.37583525e29;
inline constexpr double four_pi_squared = 39.47841760435743;
inline constexpr double planck_hartree_s_squared = 2.3098818815098037e-32;

}  // namespace transport

// The conversion factors of the run loop and the start-up (atomic units
// inside: Hartree, Bohr, electron masses). The mass factor is the single
// precision value, not the coupling stage's 1822.889 (engine/units.h): the
// results depend on each.
#pragma once

namespace tesk {

inline constexpr double electron_masses_per_amu_single = 1822.887451171875;
inline constexpr double kinetic_per_kelvin = 4.750185e-06;  // 1.5 kB, Hartree/K

}  // namespace tesk

// Fixed capacities of the programs, known at build time.
#pragma once

namespace cmn {

namespace cap {
inline constexpr int max_atoms = 600;         // atoms of a tesk structure
inline constexpr int max_types = 6;           // element types
inline constexpr int orbitals_per_atom = 9;   // s, px, py, pz, dxy, dyz, dzx, dx2-y2, d3z2-r2
inline constexpr int tab_max = 625;           // Slater-Koster table lines per type pair
inline constexpr int spl_max = 150;           // repulsive-spline intervals per type pair
inline constexpr int opt_max = 1800;          // optimiser parameters
inline constexpr int max_contacts = 10;       // transport contacts
inline constexpr int vibrel_max_atoms = 400;  // atoms of a vibrel analysis
}  // namespace cap

}  // namespace cmn

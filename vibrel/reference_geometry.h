// Masses, reference energy, reference geometry and forces, centre of mass.
#pragma once

#include "common/text/text_file.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using cmn::LineSink;

// Masses below this (amu) are reported; they are used as they are.
inline constexpr double tiny_mass = 0.001;

// Reads MASSES-E0 (nat masses, then the reference energy on a new line),
// writes them, warns about masses below 0.001 amu, and fills the diagonal
// of the mass matrix and the total mass.
void read_masses(VibrelInput& v, LineSink& out);

// Reads POSITION.0 and FORCE.0 atom by atom, forms the centre of mass and
// the coordinates relative to it.
void read_reference_geometry(VibrelInput& v, LineSink& out);

}  // namespace vibrel

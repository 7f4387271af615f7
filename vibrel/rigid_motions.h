// Translations and rotations of the molecule as vectors in the mass metric
// (the inner product of u and v is the sum over q of m_q u_q v_q), and the
// inversion partners of the atoms.
#pragma once

#include "common/text/text_file.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using cmn::LineSink;

// Fills columns 1..ntr of tr: the three translations, then the rotations
// about x, y and z that are linearly independent of the vectors before
// them, orthonormalised by modified Gram-Schmidt. Each dropped vector is
// reported on `out` (a linear molecule drops one, a single atom three).
void rigid_motion_vectors(VibrelInput& v, LineSink& out);

// Inversion partner of each atom: the first atom at the mirror position
// through the centre of mass with the same mass. Sets v.inversion and
// reports whether every atom has one.
void find_inversion_partners(VibrelInput& v, LineSink& out);

}  // namespace vibrel

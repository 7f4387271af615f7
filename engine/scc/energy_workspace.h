// Working storage of energy evaluations that lives from one call to the
// next: the 600 x 600 pair matrices are large (2.9 MB each), so their owner
// allocates them once and hands them to every charge loop and gradient it
// runs. Two owners never share results through it: a charge loop on a
// displaced geometry with a workspace of its own leaves the undisplaced
// evaluation's matrices alone.
#pragma once

#include "engine/electrostatics/gamma.h"

namespace engine {

struct EnergyWorkspace {
  // Gamma matrix of a charge loop (lower triangle): built in the loop's
  // first iteration, reused by its later ones.
  PairMatrix gammamat;
  // Derivatives of gamma for the gradient (strict lower triangles).
  PairMatrix derivx, derivy, derivz;
  // Charge differences qmat - qzero(type) of the last charge shift or
  // charge gradient (electrons), as the atom energies read them.
  AtomValues dq;
};

}  // namespace engine

// Repulsive pair potential of the tight-binding total energy.
//
// Per ordered pair of types (a, b) the potential is tabulated in spltab as
// an exponential head exp(e2 - e1 r) + e3 below the first knot, cubic
// polynomials on the spline intervals, a quintic on the last interval, and
// zero beyond the cut-off (Hartree, Bohr).
#pragma once

#include "common/farray.h"
#include "common/parallel_loop.h"
#include "engine/tables/structure_file.h"

namespace engine {

// Pair energy (Hartree) at distance r (Bohr) for types a, b.
double repen(double r, int a, int b);
// Its derivative dE/dr (Hartree/Bohr).
double grdrep(double r, int a, int b);

// Adds the repulsive energy of atoms 1..nn to erep: every pair once, in a
// periodic cell with all images R = p a1 + q a2 + s a3, |p| <= nimage(1)
// and so on; an atom does not interact with its own images.
void repulsive(int nn, const TypeTable& izp, bool periodic, const Coordinates& x, const Lattice& latvec,
               const FArray<int, 3>& nimage, double& erep);

// Repulsive gradient (Hartree/Bohr) of the moveable atoms 1..nmove; zero
// for atoms nmove+1..nn. The atoms are shared by `threads` threads; the
// gradient does not depend on their number.
void repulsivegrd(int nn, int nmove, const TypeTable& izp, bool periodic, const Coordinates& x, const Lattice& latvec,
                  const FArray<int, 3>& nimage, Coordinates& hgrad, int threads = cmn::available_threads());

}  // namespace engine

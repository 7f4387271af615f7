// Modified Broyden mixing of the atomic charges (D. D. Johnson, Phys. Rev.
// B 38, 12807 (1988)).
//
// From the input and output Mulliken charges of one iteration of a charge
// loop, broyden prepares the input charges of the next: simple linear
// mixing in the first iteration, then a quasi-Newton update built from
// every earlier iteration of the same loop, each weighted by the inverse
// size of its residual. The history lives only in the record files BROYD02
// (mixing parameter, iteration count, last residual and input, the matrix
// of scalar products and the weights) and BROYD03 (the vector pairs), both
// rewritten at every call; BROYD01 logs what the last call did.
#pragma once

#include "engine/electrostatics/gamma.h"

namespace engine {

// niter: number of the current iteration of the loop (1 starts a new
// history; later calls must follow in order 2, 3, ...). mixpar: simple
// mixing parameter, taken in iteration 1 and kept for the whole history.
// qmold: in, the input charges of the iteration; out, the charges for the
// next one. qmat: the output charges of the iteration.
//
// Stops the program with a message on standard error when BROYD02 is
// missing or unreadable after the first iteration, or holds the history of
// another sequence of calls. An iteration whose residual did not change
// from the previous one (no new search direction) mixes simply.
void broyden(int niter, double mixpar, int nn, AtomValues& qmold, const AtomValues& qmat);

}  // namespace engine

// The displaced geometries: for every atom number a the six geometries
// a_1 .. a_6, read as the pairs (1, 2), (3, 4), (5, 6). Each pair must
// displace one coordinate both ways; its gradients and dipoles give that
// coordinate's Hessian column and dipole derivative by central
// differences.
#pragma once

#include "common/text/text_file.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using cmn::LineSink;

// Reads all pairs, fills hess and dipdif, and checks that every coordinate
// was displaced. Bad input ends the run with its message.
void read_displaced_pairs(VibrelInput& v, LineSink& out);

}  // namespace vibrel

// Change of the device's lesser and greater Green's functions of one grid
// point between two passes of the self-consistent Born loop.
#pragma once

#include <cmath>

#include "common/matrix_view.h"

namespace transport {

using cmn::ComplexView;

// conv = the largest |Im gless(i,j) - Im stored_less(i,j)| over the lesser
// function and the same over the greater one, against the functions stored
// for the same grid point by the previous pass; real parts take no part.
// All four matrices are n x n; for n = 0 the result is the most negative
// finite double (a maximum over nothing). A change that is not a number
// gives NaN, so that a pass holding one cannot look converged: the caller's
// maximum over the points keeps it (largest_change).
double checkconvscb(const ComplexView& gless, const ComplexView& ggreat, const ComplexView& stored_less,
                    const ComplexView& stored_great);

// The largest change of a pass after taking in the change c of one more
// grid point: the larger of conv and c, except that a change that is not a
// number, once met, stays, so that the pass never reads as converged.
inline double largest_change(double conv, double c) { return std::isnan(conv) || c <= conv ? conv : c; }

}  // namespace transport

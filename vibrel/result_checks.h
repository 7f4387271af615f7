// The results of the normal-mode analysis are checked before any of them is
// printed or written. A value that is not finite, or that its field in a
// result file cannot print, belongs to no molecule: it comes from an input
// off by orders of magnitude (a force or a dipole, a mass near zero).
//
// The mode files (ev.out and es.out, which tesk reads, and es.xmo, which
// viewers read) go together: when one of their values cannot be printed the
// run ends (exit 1) naming the result and the input behind it, and the mode
// files of an earlier run stay as they were. ir.out is read by no program:
// an intensity it cannot print withholds ir.out alone.
#pragma once

#include <string>

#include "common/text/text_file.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using cmn::LineSink;

// Wavenumbers (ev.out), contents, mode vectors (es.out and es.xmo, with the
// eigenvector flag) and the harmonic step; the run ends on the first that
// fails.
void check_results(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);

// The infrared intensities that ir.out cannot print: empty when all of them
// fit, otherwise the line for standard error naming the first such mode, its
// value, how many more there are and the dipoles behind it.
std::string unprintable_intensities(const VibrelInput& v, const ModeAnalysis& m);

// x is finite and the field Fw.d prints it (without asterisks): rounded to
// d decimals it needs a column for the point and, only when negative, one
// for the sign, so F14.6 holds -999999.999999 to 9999999.999999.
bool fits_fixed(double x, int width, int decimals);

}  // namespace vibrel

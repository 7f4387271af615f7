// The results of the normal-mode analysis are checked before any of them is
// printed or written. A value that is not finite, or does not fit its field
// in a result file (ev.out and es.out, which tesk reads; ir.out; es.xmo,
// which viewers read), belongs to no molecule: it comes from an input off by
// orders of magnitude (a force or a dipole, a mass near zero). The run then
// ends (exit 1) naming the result and the input behind it, and the result
// files of an earlier run stay as they were.
#pragma once

#include "common/text/text_file.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using cmn::LineSink;

// Wavenumbers (ev.out), contents, mode vectors (es.out and es.xmo, with the
// eigenvector flag), infrared intensities (ir.out) and the harmonic step.
void check_results(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);

// x fits a fixed-point field Fw.d whatever its sign: rounded to d
// decimals, it leaves one column for a sign and one for the point. False
// for a value that is not finite.
bool fits_fixed(double x, int width, int decimals);

}  // namespace vibrel

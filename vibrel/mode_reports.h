// Reports of the normal-mode analysis on standard output and the result
// files ev.out, ir.out, es.out and es.xmo.
#pragma once

#include "common/text/text_file.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using cmn::LineSink;

// Wavenumber, translational and rotational content and parity label of
// every mode.
void write_frequency_table(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);

// ev.out (signed wavenumbers, 1/cm) and ir.out (infrared intensities), one
// line per mode.
void write_wavenumber_file(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);
void write_intensity_file(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);

// The mode vectors: the table on standard output, then es.out (per mode
// and atom the three components and their dot product with the atom's
// centre-of-mass position) and es.xmo (per mode: atom count, number and
// wavenumber, the components per atom).
void write_eigenvector_table(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);
void write_eigenvector_files(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);

// The geometry after the harmonic Newton step (Bohr) with its predicted
// energy, then the contents and zero-point energies.
void write_predicted_geometry(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);
void write_miscellaneous(const VibrelInput& v, const ModeAnalysis& m, LineSink& out);

}  // namespace vibrel

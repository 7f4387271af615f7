// The input files of the phonon stage under phph/: the switches of
// HEAT.DEF, the force-constant files (hessian.dat layout: a count line, then
// the lower triangle by rows, three values to a line), and the selected
// molecular modes from evmol.out / esmol.out (ev.out / es.out layouts) as
// listed in MODES.DEF.
#pragma once

#include <string>
#include <vector>

#include "common/farray.h"
#include "common/text/text_file.h"

namespace transport {

using cmn::LineSource;
using cmn::Mat;

// phph/HEAT.DEF: one value per line.
struct HeatDef {
  int nqmol = 0;           // selected molecular modes (lines of phph/MODES.DEF)
  bool lhesstot = false;   // molecular force constants from the whole-system file
  bool lpscat = false;     // damping rates: LDSP/Pscat.dat, Jq.dat, returned rates
  bool lldspmol = false;   // LDSP/ldspmol.dat
  bool lldsptot = false;   // LDSP/ldsptot.dat
  bool ldens = false;      // LDSP/dens.dat (and the damping step without its files)
  bool lldspcont = false;  // LDSP/ldspcont.dat
  bool lacc = false;       // phonon-phonon coupling, LDSP/acc.dat
};

HeatDef read_heat_def(LineSource& src);

// The first value of a force-constant file: its number of degrees of freedom.
int read_dof_count(LineSource& src);

// The lower triangle of a force-constant file of ndof degrees of freedom
// (ndof a multiple of 3), from the file's start: the count line is dropped,
// then ndof/3 (ndof+1) / 2 lines of three values are read. Element (i, j),
// j <= i, is at [i(i-1)/2 + j - 1]. A short file ends in EndOfFile naming it.
std::vector<double> read_hessian_triangle(LineSource& src, int ndof);

// The selected modes of the molecule.
struct MolecularModes {
  std::vector<double> freq;       // [q-1]: mode energy, Hartree
  std::vector<long> evmol_lines;  // [q-1]: the line of evmol.out it was read from
  Mat<double> evecmol;            // (i, q): component of mode q on degree of freedom i
};

// Reads nqmol mode numbers from `modes_def` (one per line) and the matching
// wavenumbers (one line per mode) and vectors (natmol lines per mode, three
// components and a dropped fourth value) from `evmol` and `esmol`. Both mode
// files are only read forward: the modes between the previous number and
// this one are skipped. Stops with a message naming the file and the line
// for a mode number outside 1..3 natmol or not above the previous one (a
// mode listed twice or out of order).
MolecularModes read_molecular_modes(LineSource& modes_def, LineSource& evmol, LineSource& esmol, int nqmol, int natmol);

}  // namespace transport

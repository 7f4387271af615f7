#include "transport/phonon/phonon_inputs.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/text/free_format_input.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

void skip_lines(LineSource& src, long count) {
  for (long i = 0; i < count; ++i) read_line(src);
}

// The next mode number of MODES.DEF: a mode of the molecule (1..nmodes),
// above the previous one (prev; 0 before the first), so that each mode is
// read once and the mode files only forward.
int read_mode_number(LineSource& modes_def, int prev, int nmodes) {
  int m = 0;
  ListReader(modes_def) >> m;
  if (m < 1 || m > nmodes)
    refuse_input(
        modes_def.name(), modes_def.line_number(),
        "mode number " + std::to_string(m) + " outside 1.." + std::to_string(nmodes) + ", the modes of the molecule");
  if (m <= prev)
    refuse_input(modes_def.name(), modes_def.line_number(),
                 "mode number " + std::to_string(m) + " not above the previous one, " + std::to_string(prev) +
                     " (each mode once, in increasing order)");
  return m;
}

}  // namespace

HeatDef read_heat_def(LineSource& src) {
  HeatDef h;
  ListReader(src) >> h.nqmol;
  for (bool* flag : {&h.lhesstot, &h.lpscat, &h.lldspmol, &h.lldsptot, &h.ldens, &h.lldspcont, &h.lacc})
    ListReader(src) >> *flag;
  return h;
}

int read_dof_count(LineSource& src) {
  int n = 0;
  ListReader(src) >> n;
  return n;
}

std::vector<double> read_hessian_triangle(LineSource& src, int ndof) {
  const long nat = ndof / 3;
  const long lines = nat * (3 * nat + 1) / 2;
  // The storage grows with the lines actually read: a count line that
  // promises more than the file holds ends at the file's end, not in an
  // allocation of the promised size.
  std::vector<double> aa;
  aa.reserve(std::size_t(std::min(3 * lines, 3L << 16)));
  read_line(src);  // the count line
  for (long l = 0; l < lines; ++l) {
    double v[3];
    ListReader(src) >> v[0] >> v[1] >> v[2];
    aa.insert(aa.end(), v, v + 3);
  }
  return aa;
}

MolecularModes read_molecular_modes(LineSource& modes_def, LineSource& evmol, LineSource& esmol, int nqmol,
                                    int natmol) {
  MolecularModes modes;
  modes.freq.assign(std::size_t(nqmol), 0.0);
  modes.evecmol.resize(3 * natmol, nqmol);
  int prev = 0;
  for (int q = 1; q <= nqmol; ++q) {
    const int m = read_mode_number(modes_def, prev, 3 * natmol);
    for (long skipped = 0; skipped < long(m) - prev - 1; ++skipped) {
      skip_lines(evmol, 1);
      skip_lines(esmol, natmol);
    }
    // Any wavenumber: the damping takes its square, and the densities'
    // grid its first and last. (The damping's step, from the first mode,
    // is checked with the force constants.)
    ListReader(evmol) >> modes.freq[std::size_t(q) - 1];
    modes.evmol_lines.push_back(evmol.line_number());
    for (int a = 1; a <= natmol; ++a) {
      double dropped = 0.0;
      ListReader(esmol) >> modes.evecmol(3 * a - 2, q) >> modes.evecmol(3 * a - 1, q) >> modes.evecmol(3 * a, q) >>
          dropped;
    }
    prev = m;
  }
  for (double& f : modes.freq) f /= wavenumber_per_hartree;
  return modes;
}

}  // namespace transport

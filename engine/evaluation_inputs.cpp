/*
 * Reads what an energy evaluation needs about vibrational modes: first the control line, then the
 * mode list, then the mode energies and displacement vectors of the moveable atoms.
 * read_mode_control must run first, because read_modes takes its lmodes and its bounded selmodes.
 * The mode arrays are sized for 3 nmove modes before the files fill them, and each read consumes
 * lines in a fixed order. Missing files and non-positive or non-finite mode energies stop the
 * program with a message on standard error.
 */
#include "engine/evaluation_inputs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/allocation.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/definition_files.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

// Opens a mode file that must exist, from its first line.
TextFile& open_mode_file(const std::string& name) {
  // Existence is checked before opening, so a missing file stops the program with the file's own
  // name in the message.
  if (!TextFile::exists(name)) {
    stop_program(StopKind::error, to_error, "ERROR file " + name + " not found");
  }
  TextFile& f = TextFile::open(name, OpenStatus::old);
  // Rewinding makes reading start at the first line, whatever position the file returned by open
  // had.
  f.rewind();
  return f;
}

// ev.out: one wavenumber per line for the modes 1..modes.
void read_wavenumbers(ModeData& md) {
  TextFile& f = open_mode_file("ev.out");
  for (int m = 1; m <= md.modes; ++m) {
    double v = 0.0;
    ListReader(f) >> v;
    // Each ListReader takes one line; the wavenumber is stored as an energy in Hartree at index m
    // - 1.
    md.freq[std::size_t(m) - 1] = v * hartree_per_wavenumber;
  }
  f.close();
}

// es.out: per mode one line per moveable atom with the three components and
// a fourth value that is not used.
void read_vectors(ModeData& md, int nmove) {
  TextFile& f = open_mode_file("es.out");
  for (int m = 1; m <= md.modes; ++m)
    for (int a = 1; a <= nmove; ++a) {
      double unused = 0.0;
      // Lines run mode by mode, and atom by atom within a mode, so es.out must hold modes x nmove
      // lines in that order; the fourth value is read only to consume it.
      ListReader(f) >> md.dx(m, a) >> md.dy(m, a) >> md.dz(m, a) >> unused;
    }
  f.close();
  // A first vector of exact zeros marks modes without vectors.
  md.diagflag = md.modes >= 1 && nmove >= 1 && md.dx(1, 1) == 0.0 && md.dy(1, 1) == 0.0 && md.dz(1, 1) == 0.0;
}

}  // namespace

ModeControl read_mode_control(int nmove, LineSource& in, LineSink& out) {
  ModeControl c;
  ListReader(in) >> c.lmodes >> c.selmodes >> c.dampl >> c.lload;
  const int modes = 3 * nmove;
  list_write(out, "modes=", modes, "selmodes=", c.selmodes);
  // The check comes after the printout, so the line with the bad value is still written before the
  // stop.
  if (c.selmodes < 0) {
    stop_program(StopKind::error, to_error,
                 "ERROR ModeControlLine: number of selected modes " + std::to_string(c.selmodes) + " below 0");
  }
  // A count above the available modes is cut down: for example, nmove = 2 gives 6 modes, and
  // selmodes = 10 becomes 6.
  c.selmodes = std::min(c.selmodes, modes);
  return c;
}

ModeData read_modes(const ModeControl& control, int nmove) {
  ModeData md;
  md.modes = 3 * nmove;
  const std::size_t n = std::size_t(md.modes);
  // Both lists get one entry per mode; entries beyond those read from MODES.DEF stay 0.
  allocate_or_stop("no space for allocation (modind)", [&] { md.modind.assign(n, 0); });
  allocate_or_stop("no space for allocation (deg)", [&] { md.deg.assign(n, 0); });
  if (control.lmodes) {
    const std::vector<ModeLine> lines =
        read_modes_def(ModeColumns::degeneracy, MissingModes::stop, control.selmodes, md.modes);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      md.modind[k] = lines[k].mode;
      md.deg[k] = lines[k].deg;
    }
  } else {
    for (int m = 1; m <= md.modes; ++m) {
      md.modind[std::size_t(m) - 1] = m;
      md.deg[std::size_t(m) - 1] = 1;
    }
  }
  allocate_or_stop("no space for allocation (freq)", [&] { md.freq.assign(n, 0.0); });
  // At least one row and one column, so the matrices exist even when nmove is 0.
  allocate_or_stop("no space for allocation (dx)", [&] { md.dx.resize(std::max(md.modes, 1), std::max(nmove, 1)); });
  allocate_or_stop("no space for allocation (dy)", [&] { md.dy.resize(std::max(md.modes, 1), std::max(nmove, 1)); });
  allocate_or_stop("no space for allocation (dz)", [&] { md.dz.resize(std::max(md.modes, 1), std::max(nmove, 1)); });
  read_wavenumbers(md);
  read_vectors(md, nmove);
  return md;
}

void require_positive_mode_energy(const std::vector<double>& freq, int m, const std::string& needs,
                                  const std::string& advice) {
  const double f = freq[std::size_t(m) - 1];
  // A NaN fails f > 0 and an infinity fails isfinite, so both are refused like zero or negative
  // values; the message converts f back to a wavenumber.
  if (f > 0.0 && std::isfinite(f)) return;
  refuse_input("ev.out", m,
               "mode " + std::to_string(m) + " has the wavenumber " + message_number(f / hartree_per_wavenumber) +
                   "; " + needs + " needs a positive finite mode energy" + (advice.empty() ? "" : "; " + advice));
}

}  // namespace engine

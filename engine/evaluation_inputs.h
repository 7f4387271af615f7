// The per-evaluation inputs of the energy routine: the ModeControlLine on
// standard input, the list of modes, and the vibrational modes of the
// moveable atoms from vibrel's ev.out (wavenumbers) and es.out (Cartesian
// displacement vectors).
#pragma once

#include <string>
#include <vector>

#include "common/farray.h"
#include "common/text/text_file.h"

namespace engine {

using cmn::LineSink;
using cmn::LineSource;
using cmn::Mat;

// One ModeControlLine.
struct ModeControl {
  bool lmodes = false;  // modes from MODES.DEF, coupling files written
  int selmodes = 0;     // modes handed to the transport stage
  double dampl = 0.0;   // displacement amplitude along a mode vector
  bool lload = false;   // coupling matrices loaded from the COUPL files
};

// The modes of the moveable atoms, indexed by mode number m = 1..modes.
struct ModeData {
  int modes = 0;             // 3 x nmove
  std::vector<int> modind;   // [k-1]: mode number of list entry k
  std::vector<int> deg;      // [k-1]: degeneracy factor of list entry k
  std::vector<double> freq;  // [m-1]: mode energy, Hartree
  Mat<double> dx, dy, dz;    // (m, a): component of mode m on moveable atom a
  bool diagflag = false;     // diagonal coupling model
};

// Reads the ModeControlLine (one free-format read of lmodes, selmodes,
// dampl, lload), writes the line "modes=", 3 nmove, "selmodes=" and the
// value read to `out`, and bounds selmodes to 3 nmove. A negative selmodes
// stops the program with a message on standard error.
ModeControl read_mode_control(int nmove, LineSource& in, LineSink& out);

// The mode list and the mode files: with lmodes the first selmodes lines of
// MODES.DEF give modind and deg, otherwise every mode is listed once with
// degeneracy 1; then ev.out and es.out are read. A missing file stops the
// program with its message on standard error.
ModeData read_modes(const ModeControl& control, int nmove);

// Stops unless mode m (1-based, its line of ev.out) has a positive finite
// energy in freq (by mode number, Hartree); the message on standard error
// names ev.out, the line and the wavenumber, and says that `needs` (the
// stage that needs the energy) needs it, followed by `advice` when given.
void require_positive_mode_energy(const std::vector<double>& freq, int m, const std::string& needs,
                                  const std::string& advice = "");

}  // namespace engine

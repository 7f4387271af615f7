// Input files of vibrel and the way a run ends on bad input: the messages
// go to standard output as free-format lines, followed by one empty line.
#pragma once

#include <string>

#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace vibrel {

using cmn::LineSink;
using cmn::LineSource;
using cmn::TextError;
using cmn::TextFile;

// Writes the empty line that closes every error message of vibrel and ends
// the program (exit status 0).
[[noreturn]] void end_after_message(LineSink& out);

// Opens an existing input file; when it cannot be opened, writes
// "Input file not existent:" with the name and ends.
TextFile& open_input(const std::string& name, LineSink& out);

// Runs `read` (free-format reads of numbers); a number that is missing or
// unreadable ends the run with "Input file corrupt".
template <class Read>
void read_numbers(LineSink& out, Read&& read);

// Skips header lines (the end of the file here is an error of the text
// layer, not caught).
void skip_lines(LineSource& file, int count);

// One atom line of a structure file: number and type (ignored), then
// x, y, z in Angstrom, returned in Bohr.
void read_position_line(LineSource& file, LineSink& out, double xyz[3]);
// One atom line of a force file: a number (ignored), then the force
// components (Hartree/Bohr).
void read_force_line(LineSource& file, LineSink& out, double f[3]);

// Reads the atom lines of a structure file and a force file side by side
// (both positioned after their headers), hands each atom's position (Bohr)
// and force to take(atom, x, f), and closes both files.
template <class Take>
void read_atom_lines(TextFile& pos, TextFile& frc, int nat, LineSink& out, Take&& take) {
  for (int a = 1; a <= nat; ++a) {
    double x[3] = {0.0, 0.0, 0.0};
    double f[3] = {0.0, 0.0, 0.0};
    read_position_line(pos, out, x);
    read_force_line(frc, out, f);
    take(a, x, f);
  }
  pos.close();
  frc.close();
}

// File-name suffix of geometry `step` (1..6) of the set of atom `atom`:
// "7_3", "12_6", "305_1".
std::string displacement_suffix(int atom, int step);

// Writes "Input file corrupt" and ends (the failure path of read_numbers).
[[noreturn]] void report_corrupt_input(LineSink& out);

template <class Read>
void read_numbers(LineSink& out, Read&& read) {
  try {
    read();
  } catch (const TextError&) {
    report_corrupt_input(out);
  }
}

}  // namespace vibrel

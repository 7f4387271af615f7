// Per-mode inputs of the transport driver: which modes write their traces
// to current/cinout.dat, the damping rates Jq (1/s) and the bath
// populations Nq0, and the table of the selected modes.
#pragma once

#include <span>
#include <vector>

namespace cmn {
class LineSink;
}  // namespace cmn

namespace transport {

using cmn::LineSink;

// One line of MODES.DEF as the driver uses it.
struct SelectedMode {
  int mode = 0;     // mode number: line of Jq.dat, position among the phonon stage's rates
  int curdens = 0;  // 1: the mode's traces go to current/cinout.dat
  long line = 0;    // its line in MODES.DEF
};

// "Current density will be computed for modes:", the mode number of every
// mode whose flag is 1 (or "none"), and a line holding one blank. Returns
// curdens per mode (1 or 0).
std::vector<int> report_current_density(LineSink& out, std::span<const SelectedMode> modes);

// The rate of each selected mode from Jq.dat: line m of the file for mode
// number m, read forward. Stops with a message naming the line of
// MODES.DEF for a mode number not above the one before (a mode listed
// twice or out of order would take another mode's line), with "ERROR file
// Jq.dat not found" on standard error when the file is missing, and with a
// message naming the line for a rate below 0 by more than rounding (1e-12
// of the largest rate read; -0 and the phonon stage's rounding of a zero
// rate pass).
std::vector<double> read_jq_file(std::span<const SelectedMode> modes);

// The rate of each selected mode among `rates`, the phonon stage's rates in
// the order of its mode list: position m for mode number m. A mode number
// beyond the rates stops the run with a message naming it.
std::vector<double> select_rates(std::span<const double> rates, std::span<const SelectedMode> modes);

// The populations of Nq0.dat: one value per line, line q for the q-th
// selected mode. Stops with "ERROR file Nq0.dat not found" when the file is
// missing and with a message naming the line for a population below 0.
std::vector<double> read_nq0_file(std::size_t selmodes);

// Bath populations: with readnq0 = 1 "Reading Nq0.dat ..." and the
// populations `from_file` (read_nq0_file, read before the call's work),
// otherwise Bose-Einstein populations at the bath temperature tatom (K).
std::vector<double> bath_populations(int readnq0, std::vector<double> from_file, std::span<const double> freq,
                                     double tatom, LineSink& out);

// "Current with", the mode count, " mode(s)"; with modes the header and one
// row per mode (wavenumber, Jq, Nq); then a line holding one blank.
void print_mode_table(LineSink& out, std::span<const double> freq, std::span<const double> jq,
                      std::span<const double> nq);

}  // namespace transport

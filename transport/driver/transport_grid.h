// The energy grid of the transport driver: the bias window, where the
// occupations of contacts 1 and 2 differ, extended on both sides by whole
// multiples of the largest mode energy, so that the electron-phonon
// self-energies can look up Green's functions at E - w and E + w.
//
// Grid points jstep = 0..ntot lie at E = emin_ex + jstep * estep (Hartree);
// the inner window is jstep = nw..ntot - nw.
#pragma once

#include <span>

namespace cmn {
class LineSink;
}  // namespace cmn

namespace transport {

using cmn::LineSink;

struct TransportGrid {
  double emin_bias = 0.0, emax_bias = 0.0;  // ends of the bias window
  double mu1 = 0.0, mu2 = 0.0;              // chemical potentials of contacts 1 and 2
  int nsteps = 0;                           // grid steps across the bias window
  double estep = 0.0;                       // grid step
  int nw = 0;                               // steps that cover the largest mode energy
  int npass = 0;                            // passes of the self-consistent Born loop
  int nextend = 0;                          // stretches of nw steps added on each side
  double emin_ex = 0.0, emax_ex = 0.0;      // ends of the extended grid
  int ntot = 0;                             // index of the last grid point

  double energy(int jstep) const { return emin_ex + jstep * estep; }
  int inner_first() const { return nw; }
  int inner_last() const { return ntot - nw; }
};

// The inputs of the grid, energies in Hartree.
struct GridInputs {
  double efermi = 0.0;  // Fermi energy of the contacts
  double bias = 0.0;    // bias as an energy
  double estep = 0.0;   // requested step
  double telec = 0.0;   // electron temperature (K)
  int maxscb = 0;       // Born iterations beyond the lowest order
};

// Lays out the grid. The requested step is adjusted so that the bias window
// holds a whole number of steps (unless that number is not positive); nw
// steps cover the largest mode energy (in magnitude: a mode of negative
// energy looks as far) with room to spare, so that the energies E +- w of
// every inner point lie inside the grid (0 without modes). A grid whose
// points do not fit the six-digit file names (ntot > 999999) stops the run
// with a message naming what makes it that large: the bias, the electron
// temperature, the Born iterations or the largest mode energy.
TransportGrid make_transport_grid(const GridInputs& in, std::span<const double> freq);

// Warnings on standard error (each text once per execution) when the grid
// is too coarse for a sound result, though the call runs as asked:
// - a step above a fifth of the smallest selected mode energy: the lookups
//   at E -+ w interpolate linearly between grid points, which breaks the
//   detailed balance of emission and absorption by an error that grows as
//   the step squared (a junction at zero bias dissipates power);
// - a bias window of positive width that holds fewer than 5 grid points:
//   the current is a sum over them.
// estep_line: the line of the energy step in LAYER.DEF.
void warn_coarse_grid(const TransportGrid& g, std::span<const double> freq, long estep_line);

// "Initializations ..." and the grid report (energies in eV).
void print_grid_report(LineSink& out, const TransportGrid& g, double bias);

// nint of Fortran: the nearest integer, halves away from zero.
int nearest_int(double x);

}  // namespace transport

// The transport driver's inputs from the definition files: its view of
// LAYER.DEF (lines 1..ncont+23) and its reading of MODES.DEF (layout in
// common/definition_files.h).
#pragma once

#include <vector>

#include "common/definition_files.h"

namespace transport {

using cmn::ContactRows;
using cmn::FArray;
using cmn::ModeLine;

// The transport driver's view (energies in Hartree by 27.2114 eV).
struct TransportLayer {
  int ncont = 0;
  ContactRows iatc;  // third column raised to at least the first
  FArray<int, 2> iatm;
  int reserved1 = 0;
  double estep = 0.0, bias = 0.0, eta = 0.0, efermi = 0.0;
  int readnq0 = 0, calcselfener = 0, maxscb = 0;
  double scbtol = 0.0;
  int maxscpp = 0;
  double popmix = 0.0, scpptol = 0.0;
  int calccurrent = 0, readjq = 0;
  // The lines of LAYER.DEF that the checks of a call name.
  long estep_line = 0, maxscb_line = 0, popmix_line = 0;
};
// Reads LAYER.DEF. The energy step and eta scale and divide every energy of
// the grid as the calculation uses them, in Hartree: a value that is not
// above 0 there (also one above 0 in eV that the conversion takes to 0)
// stops the run naming the line.
TransportLayer read_transport_layer(int nn);

// The first `selmodes` lines of MODES.DEF with all three columns; a missing
// file reads as empty. Mode numbers must lie in 1..nmodes.
std::vector<ModeLine> read_transport_modes(int selmodes, int nmodes);

}  // namespace transport

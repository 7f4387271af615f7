// The layout of the definition files that the user writes in the working
// directory, shared by the energy routine and the transport driver, which
// each take their own view of them:
//
// LAYER.DEF describes the contacts and the device of a transport structure
// and holds the parameters of the bias potential, the coupling matrices and
// the transport loops; MODES.DEF lists the vibrational modes handed to the
// transport stage (mode number, degeneracy, current-density flag per line).
//
// Every line is read by a free-format read of its own, from the first line
// on, at every call: values after the ones a reader needs are ignored and
// text lines may hold anything. Three readers take different leading parts
// of LAYER.DEF (the energy routine up to line ncont+12, the transport
// driver up to ncont+23, the bias routine up to ncont+24) and each parses
// only the lines it uses; the lines it does not use are consumed as text.
//
// Values that would make a reader index past a table stop the program with
// a message on standard error naming the file and the line: more than 10
// contacts, contact atoms outside 0..nn, device atoms outside 1..nn (and,
// for the energy routine, a last device atom before the first), mode
// numbers outside 1..nmodes. A 0 names no atom: in the rows "0 0 0" of a
// cluster (first contact starting at atom 0), and as the end of a bound
// layer that does not exist; a contact of a transport structure must start
// and end at real atoms.
//
// The transport driver's reader also refuses what its partition and loops
// cannot give a meaning: outside a cluster, a contact whose last atom comes
// before its first, a bound layer that ends beyond its contact, two
// contacts that share atoms, a device that meets a contact. (The values
// of the transport loops are checked by the driver as it uses them: the
// energy step and eta in Hartree, Born iterations below 0 and a population
// mixing outside (0, 1] where they take effect; population steps of 0 or
// below are a call without population step.)
#pragma once

#include <vector>

#include "common/capacities.h"
#include "common/farray.h"

namespace cmn {

// Contact table: column k = contact k; rows first atom, last atom, last atom
// of the contact's bound layer.
using ContactRows = FArray<int, 3, cap::max_contacts>;

// Everything of LAYER.DEF that any reader takes, as written in the file
// (energies in eV). Lines a reader does not parse leave their fields 0.
struct LayerDef {
  int ncont = 0;
  ContactRows iatc;
  FArray<int, 2> iatm;  // first and last device atom
  int reserved1 = 0;    // handed on by the transport driver, used by nobody
  int reserved2 = 0;
  double estep = 0.0;    // energy step of the transport grid, eV
  long estep_line = 0;   // its line in the file
  double bias = 0.0;     // bias voltage as an energy, eV
  int biasdir = 0;       // 1 = x, 2 = y, 3 = z, 4 = none
  double eta = 0.0;      // imaginary part of the complex energies, eV
  long eta_line = 0;     // its line in the file
  double efermi = 0.0;   // Fermi energy of the contacts, eV
  double scale = 0.0;    // factor on every electron-phonon coupling matrix
  int readnq0 = 0;       // 1: bath populations from Nq0.dat
  int calcselfener = 0;  // 1: compute and store the contact self-energies
  int maxscb = 0;        // self-consistent Born iterations beyond the lowest order
  long maxscb_line = 0;  // its line in the file
  double scbtol = 0.0;
  int maxscpp = 0;  // largest number of phonon-population steps
  double popmix = 0.0;
  long popmix_line = 0;  // its line in the file
  double scpptol = 0.0;
  int calccurrent = 0;  // 1: compute the current
  int readjq = 0;       // 1: damping rates from Jq.dat
  int pinmode = 0;      // 1: device pinned to the potential of contact 2
};

enum class LayerReader {
  energy,     // lines 1..ncont+12; the file must exist
  bias,       // lines 1..3, and with fewer than 3 contacts 4..ncont+24
  transport,  // lines 1..ncont+23
};

// Reads the leading part of LAYER.DEF that `who` needs; nn is the atom
// count of the structure, against which the atom numbers are checked.
LayerDef read_layer_def(LayerReader who, int nn);

// Raises the third row of every contact (its bound-layer end) to at least
// its first atom, as the energy routine and the transport driver see it.
void raise_bound_layers(ContactRows& iatc, int ncont);

// One line of MODES.DEF.
struct ModeLine {
  int mode = 0;     // position of the mode in ev.out and es.out
  int deg = 0;      // degeneracy factor of loaded coupling matrices
  int curdens = 0;  // 1: traces of the mode go to current/cinout.dat
  long line = 0;    // the line of the file it was read from
};

// The leading columns of MODES.DEF a reader takes: the energy routine the
// mode number and degeneracy, the selection the mode number, the transport
// driver all three.
enum class ModeColumns { mode = 1, degeneracy = 2, curdens = 3 };
// The energy routine stops when the file is missing; the others open it
// without testing: a missing file reads as empty (and is left empty only
// when nothing was read from it).
enum class MissingModes { stop, create };

// Reads the first `selmodes` lines of MODES.DEF (none when selmodes <= 0,
// though the file is still required or created); mode numbers must lie in
// 1..nmodes (3 x the number of moveable atoms). Columns a reader does not
// take are 0.
std::vector<ModeLine> read_modes_def(ModeColumns columns, MissingModes missing, int selmodes, int nmodes);

}  // namespace cmn

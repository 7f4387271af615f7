/*
 * Builds the transport driver's view of LAYER.DEF from the common reader. It copies the fields,
 * raises the contact rows, converts the four energies from eV to Hartree, and stops on a step or
 * eta that is not above 0 after conversion. The mode reader takes the current-density columns from
 * MODES.DEF.
 */
#include "transport/driver/transport_layer.h"

#include <string>

#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

// `ev` as read and `hartree` as converted.
void require_positive_energy(long line, const char* what, double ev, double hartree) {
  // The test is on the converted value, so a tiny positive eV value that becomes 0 in Hartree is
  // caught; a NaN also fails `> 0` and is refused.
  if (hartree > 0.0) return;
  refuse_input("LAYER.DEF", line,
               std::string(what) + " " + message_number(ev) +
                   (ev > 0.0 ? " eV is 0 in Hartree (divided by 27.2114); the transport driver needs it above 0"
                             : " not above 0"));
}

}  // namespace

TransportLayer read_transport_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::transport, nn);
  TransportLayer v;
  v.ncont = d.ncont;
  v.iatc = d.iatc;
  // Applied right after the copy, so every later reader of iatc sees each third column at least
  // its first.
  raise_bound_layers(v.iatc, v.ncont);
  v.iatm = d.iatm;
  v.reserved1 = d.reserved1;
  v.estep = d.estep / ev_per_hartree;
  v.bias = d.bias / ev_per_hartree;
  v.eta = d.eta / ev_per_hartree;
  v.efermi = d.efermi / ev_per_hartree;
  // Only the step and eta are checked; bias and efermi may be zero or negative.
  require_positive_energy(d.estep_line, "energy step", d.estep, v.estep);
  require_positive_energy(d.eta_line, "eta", d.eta, v.eta);
  v.readnq0 = d.readnq0;
  v.calcselfener = d.calcselfener;
  v.maxscb = d.maxscb;
  v.scbtol = d.scbtol;
  v.maxscpp = d.maxscpp;
  v.popmix = d.popmix;
  v.estep_line = d.estep_line;
  v.maxscb_line = d.maxscb_line;
  v.popmix_line = d.popmix_line;
  v.scpptol = d.scpptol;
  v.calccurrent = d.calccurrent;
  v.readjq = d.readjq;
  return v;
}

std::vector<ModeLine> read_transport_modes(int selmodes, int nmodes) {
  return read_modes_def(ModeColumns::curdens, MissingModes::create, selmodes, nmodes);
}

}  // namespace transport

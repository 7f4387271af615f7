/*
 * Builds the bias potential per atom from the layer definition. It clears shiftbias, sets the
 * atoms of the first contact to 0 and those of the second to vb, and, for field directions 1 to 3
 * when both contacts name atoms, lays a linear ramp or the pinned value over the device atoms.
 * Contact and device ranges are inclusive pairs of atom indices.
 */
#include "engine/scc/external_bias.h"

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/definition_files.h"

namespace engine {

using namespace cmn;

namespace {

// A contact row whose first atom is 0 names no atom.
bool names_atoms(const ContactRows& iatc, int ncont, int k) { return k <= ncont && iatc(1, k) > 0; }

void set_contact(const ContactRows& iatc, int k, double v, AtomValues& shiftbias) {
  for (int a = iatc(1, k); a <= iatc(2, k); ++a) shiftbias(a) = v;
}

// Uniform field along coordinate c from the first atom of contact 1 (at 0)
// to the first atom of contact 2 (at vb), laid on every device atom.
void device_field(const BiasLayer& b, int c, const Coordinates& x, AtomValues& shiftbias, LineSink& out) {
  const double x1 = x(c, b.iatc(1, 1));
  const double length = x(c, b.iatc(1, 2)) - x1;
  // A zero length would divide by zero in the ramp. The check runs before the return for an empty
  // device, so contacts that touch stop the program even with no device atoms.
  if (length == 0.0) {
    stop_program(StopKind::error, to_output(out), "ERROR: the contacts touch in the direction of the field");
  }
  if (b.iatm(1) > b.iatm(2)) return;
  list_write(out, b.pinmode == 1 ? "pinning" : "nopinning");
  // Example: with x1 = 0, length 10 and vb 0.2, a device atom at coordinate 5 gets (0 - 5) * (-0.2
  // / 10) = 0.1, half the bias.
  for (int a = b.iatm(1); a <= b.iatm(2); ++a) shiftbias(a) = b.pinmode == 1 ? b.vb : (x1 - x(c, a)) * (-b.vb / length);
}

}  // namespace

void externalbias(int nn, int nbias, const Coordinates& x, AtomValues& shiftbias, LineSink& out) {
  for (int i = 1; i <= nbias; ++i) shiftbias(i) = 0.0;
  const BiasLayer b = read_bias_layer(nn);
  if (b.ncont >= 3) {
    list_write(out, "ExternalBias with more than two contact not implemented");
    list_write(out, " Bias is set =0 !");
    return;
  }
  const bool contact1 = names_atoms(b.iatc, b.ncont, 1);
  const bool contact2 = names_atoms(b.iatc, b.ncont, 2);
  if (contact1) set_contact(b.iatc, 1, 0.0, shiftbias);
  if (contact2) set_contact(b.iatc, 2, b.vb, shiftbias);
  if (b.biasdir >= 1 && b.biasdir <= 3) {
    if (contact1 && contact2) device_field(b, b.biasdir, x, shiftbias, out);
  } else if (b.biasdir == 4) {
    list_write(out, " Direction of the field not implemented");
    list_write(out, " Bias is set = 0 !");
    for (int i = 1; i <= nbias; ++i) shiftbias(i) = 0.0;
  }
}

}  // namespace engine

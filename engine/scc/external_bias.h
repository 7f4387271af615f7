// External electrostatic potential of a two-contact transport structure.
//
// From the bias voltage and field direction of LAYER.DEF: the atoms of the
// second contact are raised to the bias, those of the first stay at 0, and
// every device atom gets the value of a uniform field between the first
// atoms of the two contacts at its own coordinate along the field (or, with
// pinning, the potential of the second contact). Potentials in Hartree.
#pragma once

#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::LineSink;
using cmn::TextFile;

// Fills shiftbias(1..nbias) (nbias <= 600) for the geometry x of nn atoms;
// progress and warning lines go to `out`. Reads LAYER.DEF at every call.
// Three or more contacts, field direction 4, or contact rows that name no
// atom (cluster rows "0 0 0") give no field; direction 4 and three or more
// contacts also clear the contacts. Contacts whose first atoms lie at the
// same coordinate along the field stop the program.
void externalbias(int nn, int nbias, const Coordinates& x, AtomValues& shiftbias,
                  LineSink& out = TextFile::standard_output());

}  // namespace engine

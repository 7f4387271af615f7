// ESHIFT.DAT: the charge shift per atom of a self-consistent evaluation,
// kept so that a later evaluation without self-consistency can build its
// Hamiltonian with the same shift. ESHIFT1.DAT has the same layout for a
// displaced geometry.
#pragma once

#include <string>

#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"

namespace engine {

using cmn::LineSink;

// Writes `name` (created or replaced): line i holds i, shift(i) and
// shift(i) - shiftbias(i) (Hartree) for the atoms 1..nn.
void write_eshift(const std::string& name, int nn, const AtomValues& shift, const AtomValues& shiftbias);

// Reads the first two columns of ESHIFT.DAT into shift(1..nn). When the
// file does not exist, writes "WARNING: ESHIFT.DAT not found" to `out`,
// leaves shift unchanged and returns false.
bool read_eshift(int nn, AtomValues& shift, LineSink& out);

}  // namespace engine

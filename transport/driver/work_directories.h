// The directories of one transport call: the store of contact self-energies
// (SelfEneR, replaced when it is rebuilt), the scratch directories of the
// Born loop's record files (SelfPhGreat, SelfPhLess, GL, GG, removed at the
// end of the call) and the result directories current and POWER, all in the
// working directory.
#pragma once

namespace transport {

// Stops, before the call does any work, when a place it will write cannot
// take its files: a working directory in which entries cannot be made and
// removed, one of the directories above (SelfEneR only when it is rebuilt)
// that exists as something other than a directory or that is not writable,
// or, when the table of device molecular orbitals is written, a directory
// COUPL that does not exist or is not writable. A rebuilt store that is a
// file is replaced like a directory.
void check_output_places(bool rebuild_store, bool orbital_table);

// Makes the scratch and result directories; the places have been checked.
void prepare_directories();
void remove_scratch_directories();

}  // namespace transport

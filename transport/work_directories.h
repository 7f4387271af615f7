// The directories of one transport call: the store of contact self-energies
// (SelfEneR, emptied and recreated when it is rebuilt), the scratch
// directories of the Born loop's record files (SelfPhGreat, SelfPhLess, GL,
// GG, removed at the end of the call) and the result directories current
// and POWER. Failures are not reported here: a directory that cannot be
// made shows up as the text layer's error when a file in it is opened.
#pragma once

namespace transport {

void prepare_directories(bool rebuild_store);
void remove_scratch_directories();

}  // namespace transport

// One run per working directory. tesk and vibrel rewrite fixed file names in
// the directory they run in (the mixing history, the stores, the result
// files that the other program reads), so two runs there would mix each
// other's files and still report success. Each run therefore takes an
// advisory lock (flock) on one lock file of the directory, shared by both
// programs, before it reads or writes anything else. The kernel releases
// the lock when the process ends, however it ends, so a killed run never
// blocks the next one; the file itself stays (removing it at the end would
// let a third run lock a file that a second one has just unlinked).
#pragma once

#include <string>

namespace cmn {

// The lock file, in the working directory.
inline constexpr const char* run_lock_name = ".tesk.lock";

// Takes the lock of the working directory for the rest of the process and
// writes "<process number> <program>" into the lock file, for the message of
// a run refused meanwhile.
//
// - A directory locked by another process stops the program (an error stop,
//   status 1) with "ERROR working directory <dir> is in use by <program>
//   (process <n>)" on standard error ("by another run" when the lock file
//   does not name a running process).
// - A lock file that cannot be created or opened (a read-only directory) is
//   an error of the text layer naming it (status 2). An existing lock file
//   that may not be written (another user's) is locked all the same.
// - On a file system that offers no locks the run goes on unprotected, after
//   a warning line on standard error.
void lock_working_directory(const std::string& program);

}  // namespace cmn

// vibrel: vibrational analysis from displaced-geometry forces and dipoles.
// Reads three answers on standard input (atom count, projection flag,
// eigenvector flag) and works in the current directory. Command-line
// arguments are ignored.
#include <cstdio>
#include <exception>

#include "common/text/run_lock.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "vibrel/vibrel_run.h"

using namespace cmn;
using namespace vibrel;

int main() {
  TextFile& out = TextFile::standard_output();
  try {
    lock_working_directory("vibrel");
    run_vibrel(TextFile::standard_input(), out);
  } catch (const ProgramStop& stop) {
    out.flush();
    // Files being rewritten when the run failed keep their earlier content.
    if (stop.status != 0) TextFile::abandon_rewrites();
    return stop.status;
  } catch (const std::exception& e) {  // text-layer errors and any other failure
    out.flush();
    TextFile::abandon_rewrites();
    std::fprintf(stderr, "vibrel: %s\n", e.what());
    return 2;
  }
  out.flush();
  return 0;
}

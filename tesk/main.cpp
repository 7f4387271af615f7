// tesk: self-consistent-charge tight-binding energies, forces, dynamics
// and transport. Reads its dialogue on standard input.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/blas_kernel.h"
#include "common/text/record_file.h"
#include "common/text/run_lock.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "tesk/program.h"

using namespace cmn;
using namespace tesk;

namespace {

// Files being rewritten when the run failed keep their earlier content.
void abandon_rewrites() {
  TextFile::abandon_rewrites();
  RecordFile::abandon_rewrites();
}

}  // namespace

int main(int argc, char** argv) {
  use_fastest_blas_kernel(argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  TextFile& out = TextFile::standard_output();
  try {
    lock_working_directory("tesk");
    run_tesk(args, TextFile::standard_input(), out);
  } catch (const ProgramStop& stop) {
    out.flush();
    if (stop.status != 0) abandon_rewrites();
    return stop.status;
  } catch (const std::exception& e) {
    out.flush();
    abandon_rewrites();
    std::fprintf(stderr, "tesk: %s\n", e.what());
    return 2;
  }
}

// tesk: self-consistent-charge tight-binding energies, forces, dynamics
// and transport. Reads its dialogue on standard input.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "common/text_error.h"
#include "common/text_file.h"
#include "tesk/program.h"

using namespace cmn;
using namespace tesk;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TextFile& out = TextFile::standard_output();
  try {
    run_tesk(args, TextFile::standard_input(), out);
  } catch (const ProgramStop& stop) {
    out.flush();
    return stop.status;
  } catch (const std::exception& e) {
    out.flush();
    // Files being rewritten when the run failed keep their earlier content.
    TextFile::abandon_rewrites();
    RecordFile::abandon_rewrites();
    std::fprintf(stderr, "tesk: %s\n", e.what());
    return 2;
  }
}

#include "tesk/program_end.h"

#include "common/free_format_output.h"
#include "common/program_stop.h"

namespace tesk {

using namespace cmn;

void end_with_banner(StopKind kind, LineSink& out) {
  if (TextFile::is_open("current.dat")) TextFile::open("current.dat").close();
  list_write(out, " ");
  stop_program(kind, to_output(out), "***** TESK ENDED CORRECTLY *****");
}

}  // namespace tesk

#include "tesk/program_end.h"

#include "common/free_format_output.h"
#include "common/program_stop.h"

namespace tesk {

using namespace cmn;

void normal_end(LineSink& out) {
  if (TextFile::is_open("current.dat")) TextFile::open("current.dat").close();
  list_write(out, " ");
  stop_program(to_output(out), "***** TESK ENDED CORRECTLY *****");
}

}  // namespace tesk

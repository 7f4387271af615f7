#include "tesk/program_end.h"

#include "common/free_format_output.h"
#include "common/text_error.h"

void normal_end(LineSink& out) {
  if (TextFile::is_open("current.dat")) TextFile::open("current.dat").close();
  list_write(out, " ");
  list_write(out, "***** TESK ENDED CORRECTLY *****");
  throw ProgramStop{};
}

/*
 * Ends the program by throwing ProgramStop with the exit status of its kind: the message is
 * written at once, or, while this thread keeps stop messages, carried in the stop for
 * write_kept_message to write later line by line.
 */
#include "common/text/program_stop.h"

#include <string>

namespace cmn {

void stop_program(StopKind kind, ToError, std::string_view line) {
  TextFile& err = TextFile::standard_error();
  // The added newline lets write_kept_message find the end of this single line, so it is written
  // like a free-format message.
  if (detail::keep_stop_messages) throw ProgramStop{exit_status(kind), &err, std::string(line) + "\n"};
  err.put(line, true);
  throw ProgramStop{exit_status(kind)};
}

void write_kept_message(const ProgramStop& stop) {
  if (!stop.kept_for) return;
  std::string_view rest = stop.kept_message;
  // Each piece up to a newline is put as one line; text after the last newline is not written.
  for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
    stop.kept_for->put(rest.substr(0, lf), true);
    rest.remove_prefix(lf + 1);
  }
}

void stop_program(StopKind kind, NoMessage) { throw ProgramStop{exit_status(kind)}; }

void refuse_input(std::string_view file, long line, std::string_view what) {
  stop_program(StopKind::error, to_error,
               "ERROR " + std::string(file) + " line " + std::to_string(line) + ": " + std::string(what));
}

}  // namespace cmn

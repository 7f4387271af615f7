// The programs' one way to end with a message: the message goes to a named
// channel, then ProgramStop ends the program, which main() turns into the
// exit status of the kind of stop: 0 for a normal end, 1 for a stop that
// ends the run because of an error, so that a script sees the failure.
// (Errors of the text and record layer are exceptions of their own,
// reported on standard error with status 2.)
//
//   stop_program(StopKind::error, to_output(out), "too many electrons");  // free format on standard output
//   stop_program(StopKind::error, to_error, "ERROR file LAYER.DEF not found");  // plain line on standard error
//   stop_program(StopKind::end, no_message);
#pragma once

#include <string_view>

#include "common/text/free_format_output.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace cmn {

// Why the program stops: its normal end (the end banner, a run mode's last
// step, nothing to do) or an error that ends the run.
enum class StopKind { end, error };

// The exit status of a stop of that kind.
constexpr int exit_status(StopKind kind) { return kind == StopKind::error ? 1 : 0; }

// Standard output, or the sink that stands for it in a routine that is
// given one: the message is one free-format statement.
struct ToOutput {
  LineSink& out;
};
inline ToOutput to_output(LineSink& out) { return {out}; }

// Standard error: the message is one plain line.
inline constexpr struct ToError {
} to_error;

// The message, if any, has gone elsewhere (a file) or there is none.
inline constexpr struct NoMessage {
} no_message;

namespace detail {
inline thread_local bool keep_stop_messages = false;
}

template <class... Items>
[[noreturn]] void stop_program(StopKind kind, ToOutput channel, const Items&... items) {
  if (detail::keep_stop_messages) {
    StringSink message;
    list_write(message, items...);
    throw ProgramStop{exit_status(kind), &channel.out, message.str()};
  }
  list_write(channel.out, items...);
  throw ProgramStop{exit_status(kind)};
}
[[noreturn]] void stop_program(StopKind kind, ToError, std::string_view line);
[[noreturn]] void stop_program(StopKind kind, NoMessage);

// An input value that has no meaning for the program: an error stop with
// the line "ERROR <file> line <line>: <what>" on standard error.
[[noreturn]] void refuse_input(std::string_view file, long line, std::string_view what);

// While an object of this kind lives on a thread, the stops raised there
// keep their messages instead of writing them: a worker of a parallel loop
// must not write out of turn, nor once for every item that fails.
class KeepStopMessages {
 public:
  KeepStopMessages() : previous_(detail::keep_stop_messages) { detail::keep_stop_messages = true; }
  ~KeepStopMessages() { detail::keep_stop_messages = previous_; }
  KeepStopMessages(const KeepStopMessages&) = delete;
  KeepStopMessages& operator=(const KeepStopMessages&) = delete;

 private:
  bool previous_;
};

// Writes the message that a stop kept, if any (on the thread that takes up
// the failed item, where a serial run would have written it).
void write_kept_message(const ProgramStop& stop);

}  // namespace cmn

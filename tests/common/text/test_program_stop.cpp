// The one way to end a program with a message: the message lands on the
// channel named at the call, and the exit status follows the kind of stop
// (0 for a normal end, 1 for an error).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/text/program_stop.h"

using namespace cmn;

namespace {

// The result of one stop: what reached the sink and standard error, whether a ProgramStop was
// caught, and its status; -1 remains when the call returned without stopping.
struct Outcome {
  std::string sink, err;
  bool stopped = false;
  int status = -1;
};

// Runs `stop` against a fresh StringSink with standard error captured, so the channel the message
// lands on can be told apart.
Outcome run(const std::function<void(LineSink&)>& stop) {
  Outcome o;
  StringSink sink;
  ::testing::internal::CaptureStderr();
  try {
    stop(sink);
  } catch (const ProgramStop& s) {
    o.stopped = true;
    o.status = s.status;
  }
  // Taken after the try, so standard error is collected whether or not the call threw.
  o.err = ::testing::internal::GetCapturedStderr();
  o.sink = sink.str();
  return o;
}

TEST(StopProgram, MessageGoesToTheNamedChannel) {
  struct Case {
    const char* what;
    std::function<void(LineSink&)> stop;
    std::string sink, err;
    int status;
  };
  // Expected output lines start with a blank; messages sent to standard error or with no message
  // show no blank, and kind end gives 0, error gives 1.
  const Case cases[] = {
      {"error, free format on the output",
       [](LineSink& out) { stop_program(StopKind::error, to_output(out), "Error: nn > ", 600); },
       " Error: nn >          600\n", "", 1},
      {"normal end on the output",
       [](LineSink& out) { stop_program(StopKind::end, to_output(out), "***** TESK ENDED CORRECTLY *****"); },
       " ***** TESK ENDED CORRECTLY *****\n", "", 0},
      {"error, empty statement on the output", [](LineSink& out) { stop_program(StopKind::error, to_output(out)); },
       " \n", "", 1},
      {"error, plain line on standard error",
       [](LineSink&) { stop_program(StopKind::error, to_error, "ERROR file LAYER.DEF not found"); }, "",
       "ERROR file LAYER.DEF not found\n", 1},
      {"normal end without a message", [](LineSink&) { stop_program(StopKind::end, no_message); }, "", "", 0},
      {"error without a message", [](LineSink&) { stop_program(StopKind::error, no_message); }, "", "", 1},
  };
  for (const Case& c : cases) {
    // Labels any failure below with the case's description.
    SCOPED_TRACE(c.what);
    const Outcome o = run(c.stop);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.sink, c.sink);
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace

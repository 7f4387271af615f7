// The one way to end a program with a message: the message lands on the
// channel named at the call, and the stop is the programs' own (status 0).
#include "common/program_stop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace cmn;

namespace {

struct Outcome {
  std::string sink, err;
  bool stopped = false;
  int status = -1;
};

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
  o.err = ::testing::internal::GetCapturedStderr();
  o.sink = sink.str();
  return o;
}

TEST(StopProgram, MessageGoesToTheNamedChannel) {
  struct Case {
    const char* what;
    std::function<void(LineSink&)> stop;
    std::string sink, err;
  };
  const Case cases[] = {
      {"free format on the output", [](LineSink& out) { stop_program(to_output(out), "Error: nn > ", 600); },
       " Error: nn >          600\n", ""},
      {"empty statement on the output", [](LineSink& out) { stop_program(to_output(out)); }, " \n", ""},
      {"plain line on standard error", [](LineSink&) { stop_program(to_error, "ERROR file LAYER.DEF not found"); },
       "", "ERROR file LAYER.DEF not found\n"},
      {"no message", [](LineSink&) { stop_program(no_message); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = run(c.stop);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.sink, c.sink);
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace

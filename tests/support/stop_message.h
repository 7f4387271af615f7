// What a call that must stop the program writes to standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/text/text_error.h"

namespace testing_support {

// Runs `call`, which must end in the program's own stop for an error (exit
// status 1); returns its standard error.
template <class F>
std::string stop_message(F&& call) {
  ::testing::internal::CaptureStderr();
  try {
    call();
    ADD_FAILURE() << "the call did not stop the program";
  } catch (const cmn::ProgramStop& stop) {
    EXPECT_EQ(stop.status, 1) << "exit status of the stop";
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the call ended in an error instead of the program's stop: " << e.what();
  }
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace testing_support

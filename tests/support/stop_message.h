// What a call that must stop the program writes to standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/text_error.h"

using namespace cmn;

namespace testing_support {

// Runs `call`, which must end in ProgramStop; returns its standard error.
template <class F>
std::string stop_message(F&& call) {
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(call(), ProgramStop);
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace testing_support

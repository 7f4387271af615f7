// MODES.DEF: the first byte chooses the columns read and the number of
// selected modes (0..5) out of 9 modes.
#include "common/definition_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 18);
  fuzz::write_bytes("MODES.DEF", in.rest);
  const auto columns = static_cast<cmn::ModeColumns>(in.choice % 3 + 1);
  fuzz::expect_clean_end([&] { cmn::read_modes_def(columns, cmn::MissingModes::stop, in.choice / 3, 9); });
  fuzz::close_files({"MODES.DEF"});
  return 0;
}

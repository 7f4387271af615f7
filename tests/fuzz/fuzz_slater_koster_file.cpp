// One Slater-Koster pair file; the first byte chooses the ordered type pair
// (homonuclear pairs carry the on-site line).
#include "engine/tables/slater_koster_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 36);
  fuzz::write_bytes("pair.skf", in.rest);
  cmn::StringSink out;
  fuzz::expect_clean_end([&] { engine::read_pair_file("pair.skf", in.choice / 6 + 1, in.choice % 6 + 1, out); });
  fuzz::close_files({"pair.skf"});
  return 0;
}

// LAYER.DEF as each of its three readers takes it (energy routine, bias,
// transport driver), for a structure of 30 atoms.
#include "common/definition_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 3);
  fuzz::write_bytes("LAYER.DEF", in.rest);
  const cmn::LayerReader who[] = {cmn::LayerReader::energy, cmn::LayerReader::bias, cmn::LayerReader::transport};
  fuzz::expect_clean_end([&] { cmn::read_layer_def(who[in.choice], 30); });
  fuzz::close_files({"LAYER.DEF"});
  return 0;
}

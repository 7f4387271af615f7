// The starting charges of five atoms: CHR.DAT (text) or CHR_BROYD.DAT
// (records), chosen by the first byte.
#include "fuzz_support.h"
#include "tesk/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 2);
  static tesk::RunState rs;
  rs.nn = 5;
  const char* name = in.choice == 0 ? "CHR.DAT" : "CHR_BROYD.DAT";
  fuzz::write_bytes(name, in.rest);
  fuzz::expect_clean_end([&] { in.choice == 0 ? tesk::read_charge_file(rs) : tesk::read_broyden_charges(rs); });
  fuzz::close_files({name});
  return 0;
}

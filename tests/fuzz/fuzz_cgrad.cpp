// The optimiser's restart file cgrad (first byte 0) or its log cgrlog
// (first byte 1), read by the first call of an execution with 6
// parameters, then one further call.
#include <array>

#include "fuzz_support.h"
#include "tesk/cgrad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 2);
  std::filesystem::remove("cgrad");
  std::filesystem::remove("cgrlog");
  fuzz::write_bytes(in.choice == 0 ? "cgrad" : "cgrlog", in.rest);
  tesk::cgrad_state = tesk::CgradState{};
  std::array<double, 6> x{0.1, 0.2, 0.3, -0.1, 0.5, 1.0}, gr{0.01, -0.02, 0.03, 0.0, 0.01, -0.01};
  double etot = -1.0;
  cmn::StringSink out;
  fuzz::expect_clean_end([&] {
    tesk::cgrad(0, 6, 1e-4, etot, x, gr, out);
    tesk::cgrad(0, 6, 1e-4, etot, x, gr, out);
  });
  fuzz::close_files({"cgrad", "cgrlog"});
  return 0;
}

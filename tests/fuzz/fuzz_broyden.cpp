// The mixer's history: a first iteration writes BROYD02 and BROYD03, the
// input replaces one of them (first byte), and the second iteration reads
// it back (an empty rest keeps the files as written).
#include "engine/scc/broyden.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 2);
  static engine::AtomValues qmold, qmat;
  for (int i = 1; i <= 4; ++i) {
    qmold(i) = 4.0 + 0.1 * i;
    qmat(i) = 4.0 - 0.05 * i;
  }
  fuzz::expect_clean_end([&] {
    engine::broyden(1, 0.2, 4, qmold, qmat);
    fuzz::close_files({"BROYD01", "BROYD02", "BROYD03"});
    if (!in.rest.empty()) fuzz::write_bytes(in.choice == 0 ? "BROYD02" : "BROYD03", in.rest);
    engine::broyden(2, 0.2, 4, qmold, qmat);
  });
  fuzz::close_files({"BROYD01", "BROYD02", "BROYD03"});
  return 0;
}

// The structure file, read as the start-up reads it.
#include "engine/tables/structure_file.h"
#include "fuzz_support.h"

// The whole input is the structure text. izp, x and latvec are static and keep values between
// inputs, while nn, periodic and names start fresh on each call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  static engine::TypeTable izp;
  static engine::Coordinates x;
  static engine::Lattice latvec;
  cmn::StringSource src(fuzz::text(data, size), "structure file");
  int nn = 0;
  bool periodic = false;
  std::string names;
  fuzz::expect_clean_end([&] { engine::input(src, nn, periodic, izp, x, latvec, names); });
  return 0;
}

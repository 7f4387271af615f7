// The stores of the transport loops: a matrix record file as the Born loop
// reads back its Green's functions (first byte 0), and complex values in
// free format as the stored contact self-energies hold them (first byte 1),
// each for a 4 x 4 matrix.
#include "common/text/free_format_input.h"
#include "fuzz_support.h"
#include "transport/store/point_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 2);
  static cmn::Mat<std::complex<double>> g(4, 4);
  if (in.choice == 0) {
    fuzz::write_bytes("store.dat", in.rest);
    fuzz::expect_clean_end([&] { transport::load_matrix("store.dat", g); });
    fuzz::close_files({"store.dat"});
  } else {
    cmn::StringSource src(std::string(in.rest), "SelfEneR store");
    fuzz::expect_clean_end([&] {
      cmn::ListReader r(src);
      for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 4; ++i) r >> g(i, j);
    });
  }
  return 0;
}

// A coupling-matrix record file COUPL/COUPLMAT0001.DAT loaded onto 6
// device orbitals.
#include "engine/coupling/coupling_files.h"
#include "fuzz_support.h"

// The raw input becomes the matrix file inside COUPL, so the directory is created first. The 6×6
// target matrix is static and reused from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  std::filesystem::create_directory("COUPL");
  const std::string name = engine::couplmat_name(1);
  fuzz::write_bytes(name, fuzz::text(data, size));
  static cmn::Mat<double> c(6, 6);
  fuzz::expect_clean_end([&] { engine::load_coupling_matrix(1, 0.5, 2, c); });
  fuzz::close_files({name.c_str()});
  return 0;
}

// The description beside a store of contact self-energies as a later call
// checks it: SelfEneR/DESCRIPTION.txt holds the input, the call's store
// has a small grid and two contacts. Whatever the text, the check accepts
// it only when it is this call's description to the byte.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "transport/driver/store_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  std::filesystem::create_directory("SelfEneR");
  fuzz::write_bytes(transport::store_description_file, fuzz::text(data, size));
  static const transport::TransportGrid grid = [] {
    transport::TransportGrid g;
    g.ntot = 40;
    g.emin_ex = -0.18589714728334444;
    g.estep = 3.7375631800348335e-4;
    return g;
  }();
  static const std::vector<transport::ContactShape> contacts = {{54, 18, false}, {54, 18, true}};
  static const std::vector<int> cstart = {17, 71}, cend = {70, 124};
  const transport::StoreShape shape{&grid, 3.6749303600696764e-05, 16, contacts, cstart, cend};
  bool accepted = false;
  fuzz::expect_clean_end([&] { accepted = transport::check_store_description(shape); });
  if (accepted && fuzz::text(data, size) != transport::store_description(shape)) std::abort();
  return 0;
}

// The transport driver's store of contact self-energies as a later run
// loads it: SelfEneR/SelfEneR_000000_<contact>.dat for the one grid point
// of a store of n x n matrices and one or two contacts, read through the
// files or held in memory. The first byte chooses n (1 to 4), the number of
// contacts and the path; the rest, split at its first zero byte, is the
// file of contact 1 and, after the zero, that of contact 2 (missing without
// one, as a killed run leaves it). A store that loads must hold finite
// values only.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "transport/driver/selfenergy_store.h"
#include "transport/store/point_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 16);
  const int n = 1 + in.choice % 4;
  const int ncont = 1 + (in.choice / 4) % 2;
  const std::size_t budget = (in.choice / 8) % 2 ? std::size_t(1) << 20 : 0;  // held in memory or not

  std::filesystem::remove_all("SelfEneR");
  std::filesystem::create_directory("SelfEneR");
  const std::size_t zero = in.rest.find('\0');
  fuzz::write_bytes(transport::selfener_file(0, 1), in.rest.substr(0, zero));
  if (zero != std::string_view::npos && ncont == 2)
    fuzz::write_bytes(transport::selfener_file(0, 2), in.rest.substr(zero + 1));

  transport::MemoryBudget memory(budget);
  transport::SelfEnergyStore store = transport::selfenergy_store(ncont, 0, memory);
  transport::ComplexStack selfener(n, n, ncont);
  bool loaded = false;
  fuzz::expect_clean_end([&] {
    transport::require_selfenergy_files(ncont, 0);
    store.load_point(0, selfener);
    store.load(0, selfener.plane(ncont), ncont);
    loaded = true;
  });
  if (loaded)
    for (int k = 1; k <= ncont; ++k)
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          if (!std::isfinite(std::abs(selfener.plane(k)(i, j)))) std::abort();
  return 0;
}

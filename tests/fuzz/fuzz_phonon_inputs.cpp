// The phonon stage's inputs (first byte): phph/HEAT.DEF; a force-constant
// file (its count, then its lower triangle when the count is a positive
// multiple of 3, as the stage checks); MODES.DEF with evmol.out and
// esmol.out (the rest split at its first two NUL bytes) for 2 modes of 2
// atoms.
#include "fuzz_support.h"
#include "transport/phonon/phonon_inputs.h"

namespace {

// The rest cut at NUL bytes into `count` pieces (missing ones empty).
std::vector<std::string> pieces(std::string_view rest, int count) {
  std::vector<std::string> out;
  for (int k = 1; k < count; ++k) {
    const std::size_t cut = rest.find('\0');
    out.emplace_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  out.emplace_back(rest);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  const fuzz::Selected in = fuzz::select(data, size, 3);
  fuzz::expect_clean_end([&] {
    if (in.choice == 0) {
      cmn::StringSource src(std::string(in.rest), "phph/HEAT.DEF");
      transport::read_heat_def(src);
    } else if (in.choice == 1) {
      cmn::StringSource count(std::string(in.rest), "phph/Hessiantot.dat");
      const int ndof = transport::read_dof_count(count);
      if (ndof < 3 || ndof % 3 != 0) return;
      cmn::StringSource src(std::string(in.rest), "phph/Hessiantot.dat");
      transport::read_hessian_triangle(src, ndof);
    } else {
      const std::vector<std::string> p = pieces(in.rest, 3);
      cmn::StringSource modes(p[0], "phph/MODES.DEF"), ev(p[1], "phph/evmol.out"), es(p[2], "phph/esmol.out");
      transport::read_molecular_modes(modes, ev, es, 2, 2);
    }
  });
  return 0;
}

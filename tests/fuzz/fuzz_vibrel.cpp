// vibrel on the complete input set of a diatomic model molecule: the first
// byte chooses what the rest replaces, the answers on standard input
// (choice 0, the files as written) or one input file (MASSES-E0, the
// POSITION, FORCE, ENERGY and DIPOLE files; the answers then are "2 T T").
#include <map>

#include "fuzz_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel/vibrel_run.h"

namespace {

std::map<std::string, std::string>& input_set() {
  static std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> f;
    vibrel_model::write_inputs(vibrel_model::diatomic(), ".");
    for (const auto& e : std::filesystem::directory_iterator("."))
      f[e.path().filename().string()] = [&] {
        std::FILE* in = std::fopen(e.path().c_str(), "rb");
        std::string s;
        for (int c; (c = std::fgetc(in)) != EOF;) s.push_back(char(c));
        std::fclose(in);
        return s;
      }();
    return f;
  }();
  return files;
}

const char* const outputs[] = {"hessian.dat", "ev.out", "es.out", "ir.out", "es.xmo", "fort.7"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_dir();
  auto& files = input_set();
  const fuzz::Selected in = fuzz::select(data, size, int(files.size()) + 1);
  std::string answers = "2 T T\n";
  auto changed = files.end();
  if (in.choice == 0) {
    answers = std::string(in.rest);
  } else {
    changed = std::next(files.begin(), in.choice - 1);
    fuzz::write_bytes(changed->first, in.rest);
  }
  cmn::StringSource dialogue(answers, "standard input");
  cmn::StringSink out;
  fuzz::expect_clean_end([&] { vibrel::run_vibrel(dialogue, out); });
  for (const auto& [name, text] : files) fuzz::close_files({name.c_str()});
  for (const char* name : outputs) fuzz::close_files({name});
  if (changed != files.end()) fuzz::write_bytes(changed->first, changed->second);
  return 0;
}

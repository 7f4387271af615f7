#include "vibrel/input_files.h"

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "vibrel/units.h"

namespace vibrel {

using namespace cmn;

namespace {
// Length of the file-name variable: names are cut to it, and the message on
// a missing file pads the name to it.
constexpr std::size_t fname_length = 60;
}  // namespace

void end_after_message(LineSink& out) { stop_program(StopKind::error, to_output(out)); }

void report_corrupt_input(LineSink& out) {
  list_write(out, "Input file corrupt");
  end_after_message(out);
}

// A file that exists but cannot be read is reported as a missing one.
TextFile& open_input(const std::string& name, LineSink& out) {
  std::string fname = name.substr(0, fname_length);
  try {
    if (TextFile::read_failure(fname).empty()) return TextFile::open(fname, OpenStatus::old);
  } catch (const TextError&) {
  }
  fname.resize(fname_length, ' ');
  list_write(out, "Input file not existent:", fname, "---");
  end_after_message(out);
}

void skip_lines(LineSource& file, int count) {
  for (int i = 0; i < count; ++i) (void)read_line(file);
}

void read_position_line(LineSource& file, LineSink& out, double xyz[3]) {
  read_numbers(out, [&] {
    std::int32_t number = 0, type = 0;
    ListReader r(file);
    r >> number >> type >> xyz[0] >> xyz[1] >> xyz[2];
  });
  for (int c = 0; c < 3; ++c) xyz[c] = xyz[c] / bohr;
}

void read_force_line(LineSource& file, LineSink& out, double f[3]) {
  read_numbers(out, [&] {
    std::int32_t number = 0;
    ListReader r(file);
    r >> number >> f[0] >> f[1] >> f[2];
  });
}

std::string displacement_suffix(int atom, int step) {
  static const Layout one("(I1,A1,I1)");
  static const Layout two("(I2,A1,I1)");
  static const Layout three("(I3,A1,I1)");
  static const Layout four("(I4,A1,I1)");
  const Layout& layout = atom < 10 ? one : atom < 100 ? two : atom < 1000 ? three : four;
  std::string s = fmt_string(layout, atom, "_", step);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace vibrel

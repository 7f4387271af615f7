/*
 * Saves and restores the charge shift per atom as a text file with one line per atom, index first;
 * the writer adds the shift minus the bias as a third column, which the reader never reads.
 */
#include "engine/scc/eshift_file.h"

#include <cstdint>

#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"

namespace engine {

using namespace cmn;

void write_eshift(const std::string& name, int nn, const AtomValues& shift, const AtomValues& shiftbias) {
  TextFile& f = TextFile::open(name);
  f.rewind();
  for (int i = 1; i <= nn; ++i) list_write(f, i, shift(i), shift(i) - shiftbias(i));
  f.close();
}

bool read_eshift(int nn, AtomValues& shift, LineSink& out) {
  const std::string name = "ESHIFT.DAT";
  if (!TextFile::exists(name)) {
    list_write(out, "WARNING: ESHIFT.DAT not found");
    return false;
  }
  TextFile& f = TextFile::open(name, OpenStatus::old);
  f.rewind();
  for (int i = 1; i <= nn; ++i) {
    std::int32_t line = 0;
    // The stored index is read and thrown away, so line i fills atom i whatever number it carries.
    ListReader(f) >> line >> shift(i);
  }
  f.close();
  return true;
}

}  // namespace engine

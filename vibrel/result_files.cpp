/*
 * Opens result files for writing from their start and deletes ones that could not be finished.
 */
#include "vibrel/result_files.h"

#include <filesystem>
#include <system_error>

#include "common/text/free_format_output.h"
#include "vibrel/input_files.h"

namespace vibrel {

TextFile& open_output(const std::string& name, LineSink& out, TextFile* partner) {
  try {
    // An empty failure text means the file can be written; a TextError while opening falls through
    // to the same failure path.
    if (TextFile::write_failure(name).empty()) {
      TextFile& f = TextFile::open(name);
      f.rewind();
      return f;
    }
  } catch (const TextError&) {
  }
  if (partner) partner->close(true);
  list_write(out, "unable to open output file");
  end_after_message(out);
}

void discard_output(TextFile& file) {
  try {
    file.close();
  } catch (const TextError&) {
    // The unwritten rest goes with the file.
  }
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing.
  std::filesystem::remove(file.name(), ec);
}

}  // namespace vibrel

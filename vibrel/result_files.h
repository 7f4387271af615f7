// vibrel's result files: opened from their start, and written whole or not
// at all.
#pragma once

#include <initializer_list>
#include <string>

#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace vibrel {

using cmn::LineSink;
using cmn::TextError;
using cmn::TextFile;

// Opens a result file from its start. A file that cannot be written ends
// the run with "unable to open output file"; `partner`, opened just before
// to be written together with this one, is then removed, so that no mode
// file is left without its partner.
TextFile& open_output(const std::string& name, LineSink& out, TextFile* partner = nullptr);

// Removes a result file that could not be written to its end; the error
// that stopped the writing is of no further interest once the file is gone.
void discard_output(TextFile& file);

// Runs `write`, which fills the open result files `files`, then closes them.
// When one of them cannot be written to its end (a full disk), all of them
// are removed, so that no truncated mode file is left for tesk to read, and
// the text layer's error, which names the file, ends the run.
template <class Write>
void write_whole(std::initializer_list<TextFile*> files, Write&& write) {
  try {
    write();
    for (TextFile* f : files) f->close();
  } catch (const TextError&) {
    for (TextFile* f : files) discard_output(*f);
    throw;
  }
}

}  // namespace vibrel

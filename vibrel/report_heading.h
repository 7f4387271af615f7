// Section headings of vibrel's reports.
#pragma once

#include <string_view>

#include "common/text/text_file.h"

namespace vibrel {

using cmn::LineSink;

// The title, a line of as many "=" characters, and an empty line.
void write_heading(LineSink& out, std::string_view title);

}  // namespace vibrel

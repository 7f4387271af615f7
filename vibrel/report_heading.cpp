/*
 * Writes a title underlined by as many "=" characters as the title has bytes, then a blank line.
 */
#include "vibrel/report_heading.h"

#include <string>

#include "common/text/free_format_output.h"

namespace vibrel {

using namespace cmn;

void write_heading(LineSink& out, std::string_view title) {
  list_write(out, title);
  list_write(out, std::string(title.size(), '='));
  list_write(out);
}

}  // namespace vibrel

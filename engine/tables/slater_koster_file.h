// Reader of the Slater-Koster pair files: one file per ordered pair of
// element types, holding the two-centre integral tables, the on-site and
// Hubbard values of the homonuclear pairs and the repulsive spline.
#pragma once

#include <string>

#include "common/text/text_file.h"

namespace engine {

using cmn::LineSink;
using cmn::LineSource;

// Asks for one file name per ordered type pair (1,1), (1,2), ..., reads
// every file into sktab, spltab and tables::mcharge. Stops the program on a missing
// file or a malformed spline section.
void gettab(int ntype, LineSource& in, LineSink& out);

// Reads one pair file (i, j) that exists under `path`.
void read_pair_file(const std::string& path, int i, int j, LineSink& out);

namespace skfile {
// Value of the environment variable `name` (trailing blanks of the name
// ignored), or the empty text when it is not set.
std::string getenv(const std::string& name);
// a without its trailing blanks followed by b without its trailing blanks.
std::string fstrcat(const std::string& a, const std::string& b);
// Removes trailing blanks.
void string_f2c(std::string& s);
}  // namespace skfile

}  // namespace engine

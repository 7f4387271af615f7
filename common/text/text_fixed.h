// Fixed-length texts: a value stored in a text of `len` characters is cut to
// its first len characters or padded with blanks to len.
#pragma once

#include <cstddef>
#include <string>

namespace cmn {

inline std::string fixed_text(std::string s, std::size_t len) {
  s.resize(len, ' ');
  return s;
}

}  // namespace cmn

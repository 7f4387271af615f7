#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>

namespace cmn {

// Element m (1-based, as the tables are counted) of a table passed as a
// span; an index outside the table throws instead of reading past it.
template <class T>
T& entry(std::span<T> table, int m) {
  if (m < 1 || static_cast<std::size_t>(m) > table.size()) throw std::out_of_range("entry outside its table");
  return table[static_cast<std::size_t>(m - 1)];
}

}  // namespace cmn

// The text of a stored matrix: one free-format write statement of its n x n
// complex values in column order, as ListWriter writes it, +0.0 as one
// constant item.
//
// A matrix of a large device holds millions of values (a 2048-orbital
// matrix is about 200 MB of text), so its text is made on several threads,
// in pieces that are written one after the other: the values are formatted
// in blocks in parallel (one block, or one thread: the text is made in
// one go), each item's length kept; the line breaks are then
// laid out over the lengths in order (a line ends before an item that
// would pass column 80), which gives each block the column it starts at;
// each block then puts its items and line breaks into its piece, again in
// parallel. The pieces are the same bytes whatever the number of threads.
#pragma once

#include <string>
#include <vector>

#include "common/matrix_view.h"

namespace transport {

// The text of m (contiguous) in pieces, on `threads` threads.
std::vector<std::string> matrix_text_pieces(const cmn::ComplexView& m, int threads);

// The same text as one string.
std::string format_matrix_text(const cmn::ComplexView& m, int threads = 1);

}  // namespace transport

#include "transport/store/matrix_text.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "common/parallel_loop.h"
#include "common/text/free_format_output.h"
#include "common/text/text_fields.h"

namespace transport {

namespace {

using complex = std::complex<double>;

// Items per block: a block's text is at most a few MB, so that the blocks
// spread over the threads and a block's laid-out copy is small.
constexpr std::size_t block_items = std::size_t(1) << 16;

// Most elements of a contact's self-energy are +0.0: their item is one
// text, formatted once.
const std::string& zero_item() {
  static const std::string zero = cmn::list_complex(0.0);
  return zero;
}

void append_item(std::string& text, complex v) {
  if (std::signbit(v.real()) || std::signbit(v.imag()) || v != 0.0)
    cmn::append_list_complex(text, v);
  else
    text += zero_item();
}

// Formats the items [first, last) of `values` into text, one after the
// other, and the length of each into lengths[first..last).
void format_block(const complex* values, std::size_t first, std::size_t last, std::string& text,
                  std::vector<std::uint8_t>& lengths) {
  text.reserve((last - first) * (zero_item().size() + 2));
  for (std::size_t k = first; k < last; ++k) {
    const std::size_t from = text.size();
    append_item(text, values[k]);
    // An item is at most " (" + 2 x 24 + ",)" columns.
    lengths[k] = std::uint8_t(text.size() - from);
  }
}

// The block's items laid out from the line state `columns` on: "\n "
// before each item that begins a new line.
std::string lay_out_block(const std::string& text, const std::uint8_t* lengths, std::size_t count,
                          cmn::ListColumns columns) {
  std::size_t breaks = 0;
  cmn::ListColumns counting = columns;
  for (std::size_t k = 0; k < count; ++k) breaks += counting.place(lengths[k]) ? 1 : 0;
  std::string out(text.size() + 2 * breaks, ' ');
  char* to = out.data();
  const char* item = text.data();
  for (std::size_t k = 0; k < count; ++k) {
    if (columns.place(lengths[k])) {
      *to = '\n';  // and the blank that begins the line
      to += 2;
    }
    std::memcpy(to, item, lengths[k]);
    to += lengths[k];
    item += lengths[k];
  }
  return out;
}

// The statement made in one go on one thread.
std::string serial_text(const complex* values, std::size_t count) {
  std::string text;
  text.reserve(count * (zero_item().size() + 2) + 2);
  cmn::ListText statement(text);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = text.size();
    append_item(text, values[k]);
    statement.placed(from);
  }
  statement.end();
  return text;
}

}  // namespace

std::vector<std::string> matrix_text_pieces(const cmn::ComplexView& m, int threads) {
  if (m.ld() != m.rows() && m.cols() > 1) throw std::invalid_argument("stored matrix must be contiguous");
  const std::size_t count = std::size_t(m.rows()) * std::size_t(m.cols());
  const std::size_t blocks = (count + block_items - 1) / block_items;
  if (cmn::loop_workers(int(blocks), threads) == 1) {
    std::vector<std::string> whole(1);
    whole.front() = serial_text(m.data(), count);
    return whole;
  }
  const auto block_end = [count](std::size_t b) { return std::min(count, (b + 1) * block_items); };
  // The statement's leading blank, the blocks, its last line end.
  std::vector<std::string> pieces(blocks + 2);
  pieces.front().push_back(' ');
  pieces.back().push_back('\n');
  std::vector<std::uint8_t> lengths(count);
  cmn::parallel_blocks(int(blocks), threads, [&](int b, int) {
    // Formatted on the worker's stack: the strings of neighbouring blocks
    // share cache lines, which every append would otherwise pass between
    // cores.
    std::string text;
    const std::size_t first = std::size_t(b - 1) * block_items;
    format_block(m.data(), first, block_end(std::size_t(b - 1)), text, lengths);
    pieces[std::size_t(b)] = std::move(text);
  });
  // The line state at the start of every block, from the lengths in order.
  std::vector<cmn::ListColumns> starts(blocks);
  cmn::ListColumns columns;
  for (std::size_t b = 0; b < blocks; ++b) {
    starts[b] = columns;
    for (std::size_t k = b * block_items; k < block_end(b); ++k) columns.place(lengths[k]);
  }
  cmn::parallel_blocks(int(blocks), threads, [&](int b, int) {
    const std::size_t first = std::size_t(b - 1) * block_items;
    std::string& piece = pieces[std::size_t(b)];
    piece =
        lay_out_block(piece, lengths.data() + first, block_end(std::size_t(b - 1)) - first, starts[std::size_t(b - 1)]);
  });
  return pieces;
}

std::string format_matrix_text(const cmn::ComplexView& m, int threads) {
  std::string text;
  for (const std::string& piece : matrix_text_pieces(m, threads)) text += piece;
  return text;
}

}  // namespace transport

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/text/free_format_output.h"
#include "common/text/text_file.h"
#include "transport/store/matrix_text.h"

namespace {

using complex = std::complex<double>;
using transport::format_matrix_text;
using transport::matrix_text_pieces;

// Values whose items have every length the store meets, in an order that
// moves the line breaks around: +0.0 (the constant item), -0.0, short and
// long fixed notation, exponent notation of either sign, ties, NaN and
// infinities, so that lines hold one, two or three items.
std::vector<complex> mixed_values(std::size_t count) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const complex pattern[] = {{0.0, 0.0},
                             {0.5, 0.25},
                             {-0.0, 0.0},
                             {1e-3, -2e17},
                             {0.0, 0.0},
                             {nan, 1.0},
                             {0.0, -0.0},
                             {123.0, 0.1},
                             {3e-9, 0.0},
                             {0.0, 1e15},
                             {-0.5, -0.25},
                             {inf, -inf},
                             {1.0, 2.0},
                             {0.125, 0.375},
                             {0.0, 0.0},
                             {-1e300, 5e-324},
                             {2.5, -7.0},
                             {0.0, 0.0},
                             {123456789012345.5, 0.3}};
  std::uint64_t state = 12345;
  std::vector<complex> v(count);
  for (complex& z : v) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    z = pattern[(state >> 33) % std::size(pattern)];
  }
  return v;
}

// The statement as ListWriter writes it, item by item.
std::string listed(const std::vector<complex>& values) {
  cmn::StringSink sink;
  {
    cmn::ListWriter w(sink);
    for (const complex& z : values) w << z;
  }
  return sink.str();
}

// Matrices of one block of items, just below and above it, and of several,
// on one thread and on several: the pieces put together are the statement
// ListWriter writes.
TEST(MatrixTextOnThreads, EqualsTheListWriterText) {
  const struct { int rows, cols; } shapes[] = {{0, 0}, {1, 1}, {3, 4}, {255, 257}, {256, 256}, {1, 65537}, {300, 301}};
  for (const auto& shape : shapes) {
    std::vector<complex> values = mixed_values(std::size_t(shape.rows) * std::size_t(shape.cols));
    const cmn::ComplexView m(values.data(), shape.rows, shape.cols, std::max(shape.rows, 1));
    const std::string expected = listed(values);
    for (int threads : {1, 3, 8}) {
      std::string text;
      for (const std::string& piece : matrix_text_pieces(m, threads)) text += piece;
      EXPECT_TRUE(text == expected) << shape.rows << " x " << shape.cols << " on " << threads << " threads";
    }
  }
}

// Long runs of one item length put a block boundary at every place of a
// line: the start column a block takes over must be the one the items
// before it leave.
TEST(MatrixTextOnThreads, BlocksTakeOverTheOpenLine) {
  for (const complex filler : {complex(0.5, 0.25), complex(0.0, 0.0), complex(-1.5, 2.0)}) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
      std::vector<complex> values(200000 + offset, filler);
      values[offset] = complex(1e-3, -2e17);  // one longer item shifts the lines
      const cmn::ComplexView m(values.data(), int(values.size()), 1, int(values.size()));
      EXPECT_TRUE(format_matrix_text(m, 8) == listed(values)) << filler << " offset " << offset;
    }
  }
}

}  // namespace

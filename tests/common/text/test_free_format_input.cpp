#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text/free_format_input.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

using namespace cmn;

namespace {

// Reads `n` integers (starting from -1) with one statement.
std::vector<std::int32_t> ints(StringSource& in, int n) {
  std::vector<std::int32_t> v(n, -1);
  ListReader r(in);
  for (auto& x : v) r >> x;
  return v;
}

std::vector<std::int32_t> ints(const std::string& text, int n) {
  StringSource in(text);
  return ints(in, n);
}

using V = std::vector<std::int32_t>;

TEST(FreeFormatInput, SeparatorsAndLines) {
  EXPECT_EQ(ints("1,2 3\t4", 4), (V{1, 2, 3, 4}));
  EXPECT_EQ(ints("  1 ,  2  ,3", 3), (V{1, 2, 3}));
  EXPECT_EQ(ints("1 2\n\n3\n4 5", 4), (V{1, 2, 3, 4}));  // spans lines, empty lines too
  EXPECT_EQ(ints("1 2\r\n3\r\n", 3), (V{1, 2, 3}));      // a CR before the LF separates too
  // the rest of the last line is ignored; the next read starts a new line
  StringSource in("1 2 3\n9 8");
  EXPECT_EQ(ints(in, 2), (V{1, 2}));
  EXPECT_EQ(ints(in, 1), (V{9}));
}

TEST(FreeFormatInput, NullValuesKeepItems) {
  EXPECT_EQ(ints("1,,3", 3), (V{1, -1, 3}));
  EXPECT_EQ(ints("1, ,3", 3), (V{1, -1, 3}));
  EXPECT_EQ(ints(",2", 2), (V{-1, 2}));
  EXPECT_EQ(ints(",,3", 3), (V{-1, -1, 3}));
  EXPECT_EQ(ints("1 ,2", 2), (V{1, 2}));   // blanks and a comma are one separator
  EXPECT_EQ(ints("1,\n2", 2), (V{1, 2}));  // a line end after a comma is a blank
  EXPECT_EQ(ints("1,\n,3", 3), (V{1, -1, 3}));
}

TEST(FreeFormatInput, SlashEndsTheRead) {
  StringSource in("1 / 5\n7");
  std::vector<std::int32_t> v(3, -1);
  ListReader r(in);
  r >> v[0] >> v[1];
  EXPECT_TRUE(r.ended());
  r >> v[2];
  EXPECT_EQ(v, (V{1, -1, -1}));
  EXPECT_EQ(ints(in, 1), (V{7}));
  EXPECT_EQ(ints("1,/", 2), (V{1, -1}));
  EXPECT_EQ(ints("3*/", 2), (V{-1, -1}));
}

TEST(FreeFormatInput, RepeatCounts) {
  EXPECT_EQ(ints("3*7 2", 4), (V{7, 7, 7, 2}));
  EXPECT_EQ(ints("2*,5", 3), (V{-1, -1, 5}));  // r* alone: r null values
  EXPECT_EQ(ints("2* 5", 3), (V{-1, -1, 5}));
  EXPECT_EQ(ints("2*\n5", 3), (V{-1, -1, 5}));
  // a repeated value serves items of different kinds
  StringSource in("2*4 x");
  std::int32_t i = 0;
  double d = 0.0;
  ListReader(in) >> i >> d;
  EXPECT_EQ(i, 4);
  EXPECT_EQ(d, 4.0);
  StringSource zero("0*5", "in.dat");
  EXPECT_THROW(ints(zero, 1), TextError);
}

TEST(FreeFormatInput, RealTokens) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5},       {"-.5e1", -5.0},
      {"5.", 5.0},        {"+3", 3.0},
      {"7", 7.0},         {"1.5d3", 1500.0},
      {"1.5D-3", 1.5e-3}, {"2E2", 200.0},
      {"1.0+5", 1e5},     {"2.5-1", 0.25},
      {"1.0d+2", 100.0},  {"1e-400", 0.0},  // below the smallest double, read where it stands
      {"1d-400", 0.0},                      // the same, translated
      {"3q1", 30.0},      {"1.000000000000000E-002", 0.01},
  };
  for (const auto& c : cases) {
    StringSource in(c.text);
    double v = -99.0;
    ListReader(in) >> v;
    EXPECT_EQ(v, c.value) << c.text;
  }
  for (const char* bad : {"abc", "1.0e", "1..0", "++1", "1e400", "-1d400", "'1.0'", "1.0x", "1.0-", "1q", "NaN", "nan",
                          "-nan", "Inf", "-Infinity", "infinity", "nan(1)"}) {
    StringSource in(bad);
    double v = 0.0;
    EXPECT_THROW(ListReader(in) >> v, TextError) << bad;
  }
}

// A value that ends at a separator or the line end is read where it
// stands; "1*value" always goes through the token. Both must read every
// text alike, whatever follows it: the same bits, or an error for both.
template <class T>
void same_as_token(const char* value, const char* after) {
  const auto read = [](const std::string& text, T& v) {
    StringSource in(text);
    try {
      ListReader(in) >> v;
      return true;
    } catch (const TextError&) {
      return false;
    }
  };
  T direct{}, token{};
  const bool read_direct = read(std::string(value) + after, direct);
  const bool read_token = read("1*" + std::string(value) + after, token);
  EXPECT_EQ(read_direct, read_token) << "'" << value << after << "'";
  if (read_direct && read_token) {
    EXPECT_EQ(std::memcmp(&direct, &token, sizeof(T)), 0) << "'" << value << after << "'";
  }
}

TEST(FreeFormatInput, ValuesReadInPlaceAsThroughTheirToken) {
  const char* after[] = {"", " ", ",", "/", "\t", " 9", ",,", "x", "("};
  for (const char* a : after) {
    for (const char* v : {"1.5",
                          "-0.0",
                          "0.0",
                          "-.5e1",
                          "5.",
                          "7",
                          "2E2",
                          "1E+005",
                          "-1.000000000000000E-002",
                          "0.123456789012345",
                          "123456789012345.",
                          "9007199254740993",
                          "1e308",
                          "4.9e-324",
                          "1e-400",
                          "1e400",
                          "inf",
                          "nan",
                          "nan(1)",
                          "1.5d3",
                          "1.0+5",
                          "+3",
                          "1.5x",
                          "1..0",
                          "-",
                          ".",
                          "1e",
                          "0x1p3"})
      same_as_token<double>(v, a);
    for (const char* v : {"12", "-12", "+12", "0", "-0", "007", "2147483647", "2147483648", "-2147483648",
                          "-2147483649", "1.9", "-1.9", "1e2", "12x", "0x10", "-"})
      same_as_token<std::int32_t>(v, a);
    for (const char* v : {"(1.5,2)", "( 1.5 , -2 )", "(\t-0.0,0.0\t)", "(1d0,2)", "(+1,2)", "(1,2", "(1 2)", "(,)",
                          "()", "(nan,1)", "(1e400,0)", "(1e-400,-1e-400)", "(1,2)x"})
      same_as_token<std::complex<double>>(v, a);
  }
}

TEST(FreeFormatInput, RealIntoIntegerTruncatesTowardZero) {
  EXPECT_EQ(ints("2.9 -2.9 1e2 -0.5 +4", 5), (V{2, -2, 100, 0, 4}));
  EXPECT_EQ(ints("-2147483648 2147483647", 2), (V{-2147483648, 2147483647}));
  for (const char* bad : {"2147483648", "3e9", "T", "1-", "+-5", "-+5", "++5", "NaN", "-Inf"}) {
    StringSource in(bad);
    EXPECT_THROW(ints(in, 1), TextError) << bad;
  }
}

// T, F, .TRUE. and .FALSE. in either case; a token that merely begins like
// one of them is refused rather than read as whatever its first letter says.
TEST(FreeFormatInput, Logicals) {
  StringSource in("T F .TRUE. .false. t f .True. 2*F");
  const bool expected[9] = {true, false, true, false, true, false, true, false, false};
  bool v[9];
  ListReader r(in);
  for (int k = 0; k < 9; ++k) {
    v[k] = !expected[k];  // each item starts at the other value, so the read shows
    r >> v[k];
  }
  for (int k = 0; k < 9; ++k) EXPECT_EQ(v[k], expected[k]) << k;
  for (const char* bad :
       {"x", "X", "1", ".", "'T'", "true", "TRUE", "Tx", "Fx", ".T.", ".f.", ".TRUE", "TRUE.", "yes"}) {
    StringSource s(bad);
    bool b = false;
    EXPECT_THROW(ListReader(s) >> b, TextError) << bad;
  }
}

TEST(FreeFormatInput, Texts) {
  StringSource in("'it''s' \"x y\" plain,'dir/file.dat' dir/file\n'ab\ncd' 3*\"q\" 'a,b'");
  std::string t[10];
  ListReader r(in);
  for (auto& s : t) r >> s;
  EXPECT_EQ(t[0], "it's");
  EXPECT_EQ(t[1], "x y");
  EXPECT_EQ(t[2], "plain");
  EXPECT_EQ(t[3], "dir/file.dat");  // quoted: the slash is text
  EXPECT_EQ(t[4], "dir");           // unquoted: the slash ends the read
  EXPECT_EQ(t[5], "");              // ... and the remaining items keep their values
  EXPECT_TRUE(r.ended());
  StringSource more("'ab\ncd' 3*\"q\" 'a,b' ''");
  std::string u[6];
  ListReader r2(more);
  for (auto& s : u) r2 >> s;
  EXPECT_EQ(u[0], "abcd");  // continued on the next line
  EXPECT_EQ(u[1], "q");
  EXPECT_EQ(u[3], "q");
  EXPECT_EQ(u[4], "a,b");
  EXPECT_EQ(u[5], "");
}

TEST(FreeFormatInput, ComplexValues) {
  StringSource in("(1.0, -2.5) (3,4)\n(1d1,\n 2) 2*(5,-6)");
  std::complex<double> a, b, c, d, e;
  ListReader(in) >> a >> b >> c >> d >> e;
  EXPECT_EQ(a, std::complex<double>(1.0, -2.5));
  EXPECT_EQ(b, std::complex<double>(3.0, 4.0));
  EXPECT_EQ(c, std::complex<double>(10.0, 2.0));
  EXPECT_EQ(d, std::complex<double>(5.0, -6.0));
  EXPECT_EQ(e, d);
  for (const char* bad : {"1.0", "(1.0)", "(a,1)", "(NaN,0)", "(0,-Inf)"}) {
    StringSource s(bad);
    EXPECT_THROW(ListReader(s) >> a, TextError) << bad;
  }
}

TEST(FreeFormatInput, ErrorsNameFileAndLine) {
  StringSource in("1\n2\nabc", "in.dat");
  try {
    ints(in, 3);
    FAIL() << "no error";
  } catch (const EndOfFile&) {
    FAIL() << "a bad token is not the end of the file";
  } catch (const TextError& e) {
    EXPECT_STREQ(e.what(), "in.dat, line 3: expected an integer, read 'abc'");
    EXPECT_EQ(e.line(), 3);
  }
  StringSource two("1 2", "in.dat");
  try {
    ints(two, 3);
    FAIL() << "no error";
  } catch (const EndOfFile& e) {
    EXPECT_STREQ(e.what(), "in.dat, line 2: end of file");
  }
  // Bytes outside printable ASCII, a NUL among them, are shown escaped and
  // do not cut the message short; so are those of a file name.
  StringSource junk(std::string("1\n\x01\x00\xff\x1b[2J\t2", 11), "junk\n.dat");
  try {
    ints(junk, 2);
    FAIL() << "no error";
  } catch (const TextError& e) {
    const std::string expected = "junk\\x0a.dat, line 2: expected an integer, read '\\x01\\x00\\xff\\x1b[2J'";
    EXPECT_EQ(std::string(e.what()), expected);
    EXPECT_EQ(std::strlen(e.what()), expected.size());
    EXPECT_EQ(e.file(), "junk\n.dat");
  }
  StringSource empty("", "empty.dat");
  EXPECT_THROW(ints(empty, 1), EndOfFile);
  StringSource open_quote("'abc", "q.dat");
  std::string s;
  EXPECT_THROW(ListReader(open_quote) >> s, EndOfFile);
}

// A read consumes the line it starts on even when it takes no item: an
// empty list, or a loop over zero items, skips one line.
TEST(FreeFormatInput, ReadWithoutItemsTakesOneLine) {
  StringSource in("skipped 1 2\n\n5\n6", "in.dat");
  { ListReader r(in); }
  EXPECT_EQ(in.line_number(), 1);
  EXPECT_EQ(ints(in, 0), V{});  // the empty line
  EXPECT_EQ(ints(in, 1), (V{5}));
  EXPECT_EQ(ints(in, 1), (V{6}));
  try {
    ints(in, 0);
    FAIL() << "no error";
  } catch (const EndOfFile& e) {
    EXPECT_STREQ(e.what(), "in.dat, line 5: end of file");
  }
  // A read abandoned by an error consumes nothing more.
  StringSource two("1\n2");
  try {
    ListReader r(two);
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ints(two, 1), (V{1}));
}

TEST(FreeFormatInput, ReadLineTakesTheWholeLine) {
  StringSource in("  a, b /  \r\nnext", "lines");
  EXPECT_EQ(read_line(in), "  a, b /  \r");  // bytes kept, only the LF goes
  EXPECT_EQ(read_line(in), "next");
  try {
    read_line(in);
    FAIL() << "no error";
  } catch (const EndOfFile& e) {
    EXPECT_STREQ(e.what(), "lines, line 3: end of file");
  }
}

}  // namespace

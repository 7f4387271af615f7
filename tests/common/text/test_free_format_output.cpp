#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>

#include "common/text/free_format_output.h"
#include "common/text/text_file.h"

using namespace cmn;

namespace {

// Fixed notation: the digits right-aligned in 19 columns, then 5 blanks.
std::string fixed(const std::string& digits) { return std::string(19 - digits.size(), ' ') + digits + "     "; }
// Exponent notation: right-aligned in 24 columns.
std::string expo(const std::string& text) { return std::string(24 - text.size(), ' ') + text; }

struct DoubleCase {
  double x;
  std::string expected;
};

TEST(FreeFormatOutput, DoubleNotationAndBorders) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const DoubleCase cases[] = {
      {1.0, fixed("1.00000000000000")},
      {-2.5, fixed("-2.50000000000000")},
      {2.0 / 3.0, fixed("0.666666666666667")},  // rounded, not cut
      {10.0 / 3.0, fixed("3.33333333333333")},
      // lower border: 0.1 is fixed, anything that rounds to 0.1 too
      {0.1, fixed("0.100000000000000")},
      {-0.1, fixed("-0.100000000000000")},
      {0.09999999999999999, fixed("0.100000000000000")},
      {0.099999999999999, expo("9.999999999999901E-002")},
      {0.01, expo("1.000000000000000E-002")},
      // upper border: 15 integer digits leave no decimals
      {123456789012345.0, fixed("123456789012345.")},
      {99999999999999.98, fixed("100000000000000.")},  // carry to 15 digits
      {1e15, expo("1.000000000000000E+015")},
      // rounds to 1e15 at 15 digits, so exponent form with its 16 digits
      {999999999999999.9, expo("9.999999999999999E+014")},
      {0.0, expo("0.000000000000000E+000")},
      {-0.0, expo("-0.000000000000000E+000")},
      {1e-100, expo("1.000000000000000E-100")},
      {-1e-100, expo("-1.000000000000000E-100")},
      {1e100, expo("1.000000000000000E+100")},
      {1e300, expo("1.000000000000000E+300")},
      {1e-310, expo("9.999999999999969E-311")},  // subnormal: nearest double
      {tiny, expo("4.940656458412465E-324")},
      {std::numeric_limits<double>::max(), expo("1.797693134862316E+308")},
      {std::nan(""), expo("NaN")},
      {-std::numeric_limits<double>::infinity(), expo("-Infinity")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_double(c.x), c.expected) << "x = " << c.x;
    EXPECT_EQ(list_double(c.x).size(), 24u);
  }
}

TEST(FreeFormatOutput, IntegersRightAlignedInTwelveColumns) {
  EXPECT_EQ(list_int(0), "           0");
  EXPECT_EQ(list_int(-17), "         -17");
  EXPECT_EQ(list_int(std::numeric_limits<std::int32_t>::min()), " -2147483648");
  EXPECT_EQ(list_int(std::numeric_limits<std::int32_t>::max()), "  2147483647");
  // wider than the field: written whole
  EXPECT_EQ(list_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(FreeFormatOutput, ComplexWithoutInnerBlanks) {
  EXPECT_EQ(list_complex({1.0, -0.01}), " (1.00000000000000,-1.000000000000000E-002)");
  EXPECT_EQ(list_complex({0.0, 0.5}), " (0.000000000000000E+000,0.500000000000000)");
}

std::string statement_of(auto... items) {
  StringSink s;
  list_write(s, items...);
  return s.str();
}

TEST(FreeFormatOutput, StatementItemsFollowTheLeadingBlank) {
  EXPECT_EQ(statement_of("verbose =", 3), " verbose =           3\n");
  EXPECT_EQ(statement_of(true, false), "  T F\n");   // line blank, then " T" and " F"
  EXPECT_EQ(statement_of("ab  ", "c"), " ab  c\n");  // trailing blanks kept, no separator
  EXPECT_EQ(statement_of(std::int64_t{5}, 0.5), std::string(" ") + list_int(5) + fixed("0.500000000000000") + "\n");
  EXPECT_EQ(statement_of(std::complex<double>(1.0, 2.0)), "  (1.00000000000000,2.00000000000000)\n");
}

TEST(FreeFormatOutput, EmptyStatementWritesOneBlank) {
  StringSink s;
  { ListWriter w(s); }  // ended by the destructor
  ListWriter w(s);
  w.end();
  w.end();  // a second end writes nothing more
  list_write(s);
  EXPECT_EQ(s.str(), " \n \n \n");
}

TEST(FreeFormatOutput, LineEndsBeforeAnItemPassingColumn80) {
  const std::string d = list_double(1.0);
  // 1 + 3*24 = 73 columns; the fourth double would reach 97
  EXPECT_EQ(statement_of(1.0, 1.0, 1.0, 1.0), " " + d + d + d + "\n " + d + "\n");
  // 1 + 72 + 7 = 80 columns still fit, one more does not
  const std::string i = list_int(1);
  EXPECT_EQ(statement_of(1, 1, 1, 1, 1, 1, "abcdefg"), " " + i + i + i + i + i + i + "abcdefg\n");
  EXPECT_EQ(statement_of(1, 1, 1, 1, 1, 1, "abcdefgh"), " " + i + i + i + i + i + i + "\n abcdefgh\n");
}

TEST(FreeFormatOutput, OverlongTextStandsAloneUncut) {
  const std::string t79(79, 'x'), t80(80, 'y'), t200(200, 'z');
  EXPECT_EQ(statement_of(t79), " " + t79 + "\n");
  EXPECT_EQ(statement_of(t80), " " + t80 + "\n");
  EXPECT_EQ(statement_of(1, t200, 2), std::string(" ") + list_int(1) + "\n " + t200 + "\n " + list_int(2) + "\n");
  EXPECT_EQ(statement_of(t80, t80), " " + t80 + "\n " + t80 + "\n");
}

}  // namespace

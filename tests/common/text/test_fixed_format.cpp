// Fixed-column layouts: every descriptor, rounding borders, reversion,
// line ends and the faults a caller can make.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text/fixed_format.h"

using namespace cmn;

namespace {

using Value = std::variant<std::int32_t, std::int64_t, double, bool, std::string_view, std::complex<double>>;
using namespace std::string_view_literals;

std::string write(const std::string& layout, const std::vector<Value>& values) {
  const Layout l(layout);
  StringSink sink;
  FormattedWriter w(sink, l);
  for (const Value& v : values) std::visit([&](const auto& x) { w << x; }, v);
  w.end();
  return sink.str();
}

struct Case {
  std::string layout;
  std::vector<Value> values;
  std::string expected;  // one or more lines, each ended by LF
};

void check_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(write(c.layout, c.values), c.expected);
  }
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(FixedFormat, IntegerFields) {
  check_table({
      {"(I4)", {42}, "  42\n"},
      {"(I4)", {-42}, " -42\n"},
      {"(I3)", {1000}, "***\n"},
      {"(I3)", {-100}, "***\n"},  // no room for the sign
      {"(I)", {7}, "           7\n"},
      {"(I4.4)", {7}, "0007\n"},
      {"(I4.4)", {10000}, "****\n"},
      {"(I4.4)", {-7}, "****\n"},  // five characters with the sign
      {"(I6.6)", {123}, "000123\n"},
      {"(I6.3)", {-5}, "  -005\n"},
      {"(I3.0)", {0}, "   \n"},
      {"(I20)", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808\n"},
  });
}

TEST(FixedFormat, FixedNotation) {
  check_table({
      {"(F8.3)", {0.5}, "   0.500\n"},
      {"(F8.3)", {-0.5}, "  -0.500\n"},
      {"(F4.2)", {0.5}, "0.50\n"},
      {"(F3.2)", {0.5}, ".50\n"},  // the zero before the point needs room
      {"(F4.2)", {-0.5}, "-.50\n"},
      {"(F3.2)", {-0.5}, "***\n"},
      {"(F4.2)", {0.0}, "0.00\n"},
      {"(F14.6)", {123.456}, "    123.456000\n"},
      {"(F5.0)", {-3.0}, "  -3.\n"},
      {"(F2.0)", {0.4}, "0.\n"},  // the zero is kept when no digit would remain
      {"(F10.3)", {1e10}, "**********\n"},
      {"(F21.12)", {-1234567.1234567}, "-1234567.123456700006\n"},  // exact binary digits
      {"(F20.12)", {-1234567.1234567}, "********************\n"},
  });
}

TEST(FixedFormat, FixedNotationRoundsTheExactBinaryValue) {
  check_table({
      // The double nearest 5e-7 lies just below it, that of 1.5e-6 just above.
      {"(F12.6)", {0.0000005}, "    0.000000\n"},
      {"(F12.6)", {0.0000015}, "    0.000002\n"},
      // 9.9999995 is stored as 9.99999949999...: rounding at one decimal
      // carries into a new digit, at six decimals it does not.
      {"(F4.1)", {9.9999995}, "10.0\n"},
      {"(F3.1)", {9.9999995}, "***\n"},
      {"(F8.6)", {9.9999995}, "9.999999\n"},
      // Exact ties go to the even digit.
      {"(F5.0)", {2.5}, "   2.\n"},
      {"(F5.0)", {3.5}, "   4.\n"},
      {"(F5.2)", {0.125}, " 0.12\n"},
  });
}

TEST(FixedFormat, SignOfZero) {
  check_table({
      {"(F5.2)", {-0.0}, "-0.00\n"},
      {"(F5.2)", {-0.001}, " 0.00\n"},  // negative, but printed as zero
      {"(F5.2)", {-0.006}, "-0.01\n"},
      {"(E11.4)", {-0.0}, "-0.0000E+00\n"},
      {"(ES10.3)", {-0.0}, "-0.000E+00\n"},
  });
}

TEST(FixedFormat, ExponentFields) {
  check_table({
      {"(E10.4)", {0.0}, "0.0000E+00\n"},
      {"(E10.4)", {0.1234}, "0.1234E+00\n"},
      {"(E12.4)", {1234.6}, "  0.1235E+04\n"},
      {"(E10.4)", {-0.1234}, "-.1234E+00\n"},
      {"(E9.4)", {-0.1234}, "*********\n"},
      {"(E12.6)", {0.01}, "0.100000E-01\n"},
      {"(E13.4)", {1e-100}, "   0.1000E-99\n"},
      {"(E10.4)", {1.234e-101}, "0.1234-100\n"},
      {"(E10.4)", {1.234e99}, "0.1234+100\n"},
      {"(E10.4)", {9.9999e98}, "0.1000+100\n"},  // rounding moves the exponent past 99
      {"(E11.4)", {9.99995e99}, " 0.1000+101\n"},
      {"(D13.6)", {1.5}, " 0.150000D+01\n"},
      {"(D13.6)", {-2.0e-150}, "-0.200000-149\n"},
      {"(ES10.3)", {12346.0}, " 1.235E+04\n"},
      {"(ES10.3)", {0.0}, " 0.000E+00\n"},
      {"(ES9.2)", {-1.0}, "-1.00E+00\n"},
      {"(ES8.2)", {-1.0}, "********\n"},
      {"(ES10.2)", {1e200}, "  1.00+200\n"},
      {"(ES17.9)", {-6.02214076e23}, " -6.022140760E+23\n"},
      {"(3D20.10)", {1.0, -0.5, 3e-7}, "    0.1000000000D+01   -0.5000000000D+00    0.3000000000D-06\n"},
  });
}

TEST(FixedFormat, GeneralFieldDecidesAfterRounding) {
  check_table({
      {"(G16.8)", {0.1}, "  0.10000000    \n"},
      {"(G16.8)", {0.09999999}, "  0.99999990E-01\n"},
      {"(G16.8)", {0.099999999999}, "  0.10000000    \n"},  // rounds up into fixed range
      {"(G16.8)", {12345678.0}, "   12345678.    \n"},
      {"(G16.8)", {123456789.0}, "  0.12345679E+09\n"},
      {"(G16.8)", {99999999.5}, "  0.10000000E+09\n"},  // rounds up out of fixed range
      {"(G16.8)", {-2.5}, "  -2.5000000    \n"},
      // Zero lies outside 0.1 <= |x| < 10^d: exponent form.
      {"(G16.8)", {0.0}, "  0.00000000E+00\n"},
      {"(G16.8)", {-0.0}, " -0.00000000E+00\n"},
      {"(G10.3)", {1e-5}, " 0.100E-04\n"},
      {"(G6.3)", {12.5}, "******\n"},  // "12.5" does not fit in 2 columns
      {"(TR1,G16.8,' should be zero')", {1.5e-9}, "   0.15000000E-08 should be zero\n"},
  });
}

TEST(FixedFormat, NotANumberAndInfinity) {
  check_table({
      {"(F8.3)", {nan}, "     NaN\n"},
      {"(E12.4)", {inf}, "    Infinity\n"},
      {"(F8.3)", {-inf}, "    -Inf\n"},
      {"(G16.8)", {nan}, "             NaN\n"},
      {"(F2.1)", {nan}, "**\n"},
  });
}

TEST(FixedFormat, TextAndLogicalFields) {
  check_table({
      {"(A5)", {"ab"sv}, "   ab\n"},
      {"(A2)", {"abcd"sv}, "ab\n"},
      {"(A)", {"xyz "sv}, "xyz \n"},
      {"(A)", {std::string_view()}, "\n"},  // an empty line, not one blank
      {"(A36,F8.2)",
       {" Relative number of electrons set to "sv, 0.0},
       " Relative number of electrons set to    0.00\n"},
      {"(L)", {true}, " T\n"},
      {"(L3)", {false}, "  F\n"},
      {"(I3,E12.4,L,E12.4,L)", {5, 0.5, true, -1.5e-3, false}, "  5  0.5000E+00 T -0.1500E-02 F\n"},
  });
}

TEST(FixedFormat, LiteralsBlanksAndLineEnds) {
  const auto blanks = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  const std::string header = "\n  cycle    iter" + blanks(7) + "e(total)" + blanks(6) + "e(bandstr)" + blanks(6) +
                             "deltax(max)" + blanks(7) + "f(max)\n " + std::string(74, '=') + "\n";
  check_table({
      {"(TR3,'x',2X,'it''s',\"say \"\"hi\"\"\")", {}, "   x  it'ssay \"hi\"\n"},
      {"(/,TR2,'cycle    iter',TR7,'e(total)',TR6,'e(bandstr)',TR6,'deltax(max)',TR7,'f(max)',/,TR1,74('='))",
       {},
       header},
      {"(/,TR1,I3,E15.6)", {7, 2.5}, "\n   7   0.250000E+01\n"},
      {"(/,A,/)", {"x"sv}, "\nx\n\n"},
      {"(A/A)", {"a"sv, "b"sv}, "a\nb\n"},
      {"(A,2/,A)", {"a"sv, "b"sv}, "a\n\nb\n"},
      {"( I 4 , 1 X , F 6 . 2 )", {3, 1.0}, "   3   1.00\n"},  // blanks carry no meaning
      {"()", {}, "\n"},
  });
}

TEST(FixedFormat, ValuesRunningOutEndTheLineAtTheNextField) {
  check_table({
      {"(I3,' should be zero')", {1}, "  1 should be zero\n"},
      {"(I3,' a',I3,' b')", {1}, "  1 a\n"},
      // A position move (TR, X) writes blanks only when text follows it.
      {"(TR1,I4,11(TR1,F7.4))", {3, 0.25, 1.5}, "    3  0.2500  1.5000\n"},
      {"(I3,TR2,'x',TR3)", {1}, "  1  x\n"},
      {"(I3,' a',I3)", {}, "\n"},
      {"('hello ',A)", {}, "hello \n"},
  });
}

// D13.6 of a whole number from 1 to 99.
std::string d13(int j) {
  return j < 10 ? " 0." + std::to_string(j) + "00000D+01" : " 0." + std::to_string(j) + "0000D+02";
}

TEST(FixedFormat, ReversionResumesAtTheLastTopLevelGroup) {
  check_table({
      {"(I3,I3)", {1, 2, 3, 4, 5}, "  1  2\n  3  4\n  5\n"},
      {"(A,2(I2))", {"x"sv, 1, 2, 3, 4, 5}, "x 1 2\n 3 4\n 5\n"},
      {"(2(I2),'|',3(I3))", {1, 2, 3, 4, 5, 6, 7, 8, 9}, " 1 2|  3  4  5\n  6  7  8\n  9\n"},
      {"(I2,2(I2,2(I3)))", {1, 2, 3, 4, 5, 6, 7, 8}, " 1 2  3  4 5  6  7\n 8\n"},
      {"(' IN MIXING  SIMPLE MIX PARAMETER',(F10.6,','),'  FOR ITER=',I5)",
       {0.5, 3},
       " IN MIXING  SIMPLE MIX PARAMETER  0.500000,  FOR ITER=    3\n"},
      {"(I3,/)", {1, 2}, "  1\n\n  2\n\n"},
  });

  // One integer and 24 reals: nine on the first line, ten on the second,
  // the remaining five on a third that starts again with the group's blank.
  std::vector<Value> values{25};
  for (int j = 1; j <= 24; ++j) values.push_back(static_cast<double>(j));
  std::string expected = "0   25     ";
  for (int j = 1; j <= 9; ++j) expected += d13(j);
  expected += "\n ";
  for (int j = 10; j <= 19; ++j) expected += d13(j);
  expected += "\n ";
  for (int j = 20; j <= 24; ++j) expected += d13(j);
  expected += "\n";
  EXPECT_EQ(write("('0',I5,TR5,9D13.6,/,(TR1,10D13.6))", values), expected);
}

TEST(FixedFormat, LayoutsOfThePrograms) {
  check_table({
      {"(I4,TR1,I3,3(TR1,F12.6))", {12, 3, 1.0, -2.5, 0.0}, "  12   3     1.000000    -2.500000     0.000000\n"},
      {"(A37,I2,A2,I2)",
       {"scc convergence reached after cycle"sv, 7, ", "sv, 12},
       "  scc convergence reached after cycle 7, 12\n"},
      {"(TR1,I5,'/',I3,2(TR1,F14.6))", {10, 2, 0.125, -1.0}, "    10/  2       0.125000      -1.000000\n"},
      {"(A46,3(I3))",
       {"Number of lattice sums:"sv, 1, 2, 3},
       "                       Number of lattice sums:  1  2  3\n"},
      {"(A,I4.4)", {"md"sv, 42}, "md0042\n"},
      {"(A,I4.4)", {"md"sv, 10000}, "md****\n"},
      {"(TR1,2A)", {"a"sv, "bc"sv}, " abc\n"},
      {"(I4,TR1,A1)", {12, "S"sv}, "  12 S\n"},
  });
}

TEST(FixedFormat, ComplexValuesFeedTwoRealFields) {
  // Built at run time from the number of columns, as the matrix printers do.
  const int columns = 2;
  std::string runtime = "(";
  runtime += std::to_string(columns);
  runtime += "(ES10.2,ES9.2))";
  check_table({
      {"(2(TR1,F8.3))", {std::complex<double>(1.5, -2.25)}, "    1.500   -2.250\n"},
      {runtime,
       {std::complex<double>(1.0, -1.0), std::complex<double>(0.5, 2.0)},
       "  1.00E+00-1.00E+00  5.00E-01 2.00E+00\n"},
  });
}

TEST(FixedFormat, DollarLeavesTheLineOpen) {
  const Layout prompt("(A,$)");
  const Layout number("(I3)");
  StringSink sink;
  fmt_write(sink, prompt, "enter n: ");
  EXPECT_EQ(sink.str(), "enter n: ");
  fmt_write(sink, number, 5);
  EXPECT_EQ(sink.str(), "enter n:   5\n");
  EXPECT_EQ(fmt_string(prompt, "abc"), "abc");
}

TEST(FixedFormat, WriterStreamsSpansAndOtherIntegerTypes) {
  const Layout row("(I3,3F6.2)");
  const std::vector<double> v{1.0, 2.0, 3.0};
  StringSink sink;
  {
    FormattedWriter w(sink, row);
    w << std::size_t{4} << std::span<const double>(v);
  }  // the destructor ends the statement
  EXPECT_EQ(sink.str(), "  4  1.00  2.00  3.00\n");
  EXPECT_EQ(fmt_string(Layout("(I3,A2)"), 5, 'C'), "  5 C\n");  // a character is a text, not a number
  EXPECT_THROW(fmt_string(Layout("(I3)"), std::numeric_limits<std::uint64_t>::max()), std::invalid_argument);
}

TEST(FixedFormat, InterleavedWritersKeepTheirOwnLines) {
  const Layout a("(I2,I2)");
  const Layout b("(A,A)");
  StringSink sa, sb;
  {
    FormattedWriter wa(sa, a);
    wa << 1;
    FormattedWriter wb(sb, b);
    wb << "x";
    wa << 2;
    wb << "y";
  }
  EXPECT_EQ(sa.str(), " 1 2\n");
  EXPECT_EQ(sb.str(), "xy\n");
  // The states go back to a pool; a later statement starts clean.
  EXPECT_EQ(fmt_string(a, 3, 4), " 3 4\n");
}

TEST(FixedFormat, StatementAbandonedByAnExceptionWritesNothing) {
  const Layout l("(I3,I3)");
  StringSink sink;
  try {
    FormattedWriter w(sink, l);
    w << 1;
    throw std::runtime_error("abandon");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(sink.str(), "");
}

TEST(FixedFormat, ValueOfTheWrongKindIsAProgramFault) {
  EXPECT_THROW(fmt_string(Layout("(F8.3)"), 1), std::invalid_argument);
  EXPECT_THROW(fmt_string(Layout("(I4)"), 1.0), std::invalid_argument);
  EXPECT_THROW(fmt_string(Layout("(A)"), true), std::invalid_argument);
  EXPECT_THROW(fmt_string(Layout("(L)"), "T"), std::invalid_argument);
  EXPECT_THROW(fmt_string(Layout("(G16.8)"), 3), std::invalid_argument);
}

TEST(FixedFormat, ValueWithoutAFieldIsAProgramFault) {
  EXPECT_EQ(fmt_string(Layout("('hello')")), "hello\n");
  EXPECT_THROW(fmt_string(Layout("('hello')"), 1), std::invalid_argument);
  EXPECT_THROW(fmt_string(Layout("(I3,('x'))"), 1, 2), std::invalid_argument);
}

TEST(FixedFormat, MalformedLayoutsAreRejected) {
  // clang-format off
  const std::vector<std::string> malformed{
      "I4", "(I4", "(I4)x", "(Q4)", "(F8)", "(F8.)", "(E10.0)", "(G10.0)", "(I4.5)", "(I4,,I3)", "(I4,)",
      "(0I4)", "(I0)", "(A0)", "('abc)", "(A,$,I3)", "((A,$))", "(2$)", "(TR)", "(2TR1)", "(F300.2)",
      "(I4 I3)", "(E12.4E2)", "(T10,A)",
      "(" + std::string(17, '(') + "I3" + std::string(17, ')') + ")",  // groups nested too deeply
  };
  // clang-format on
  for (const std::string& text : malformed) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Layout{text}, std::invalid_argument);
  }
}

}  // namespace

// Fields formatted into a buffer agree byte for byte with the general
// formatters (FormattedWriter, ListWriter) on edge values (ties, -0.0,
// non-finite, too wide, notation borders) and on a sweep over magnitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/text_fields.h"

using namespace cmn;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The field as the layout writer gives it (without the line end).
std::string general_fixed(int w, int d, double v) {
  const Layout layout("(F" + std::to_string(w) + "." + std::to_string(d) + ")");
  std::string s = fmt_string(layout, v);
  s.pop_back();
  return s;
}

std::string fast_fixed(int w, int d, double v) {
  std::string s = "x";  // the field is appended after what is there
  append_fixed(s, w, d, v);
  return s.substr(1);
}

std::string fast_complex(std::complex<double> v) {
  std::string s;
  append_list_complex(s, v);
  return s;
}

const std::vector<double> edge_values = {0.0,
                                         -0.0,
                                         1.0,
                                         -1.0,
                                         0.5,
                                         -0.5,
                                         0.125,
                                         -0.125,
                                         0.375,  // exact ties at two decimals
                                         2.5e-6,
                                         0.000005,
                                         -0.000005,
                                         0.0000049999,
                                         -0.0000049999,
                                         0.00001,
                                         1e-300,
                                         -1e-300,
                                         5e-324,
                                         9.99995,
                                         99.99995,
                                         99.999949999,
                                         999.999995,
                                         -999.999995,
                                         1234.56789,
                                         -1234.56789,
                                         0.1,
                                         0.09999999999999999,
                                         0.099999999999999995,
                                         0.0999999999999999,
                                         0.01,
                                         -0.01,
                                         999999999999999.4,
                                         999999999999999.9,
                                         1e15,
                                         -1e15,
                                         1e14,
                                         99999999999999.99,
                                         123456789012345.5,
                                         123456789012346.5,
                                         0.30000000000000004,
                                         2.0 / 3.0,
                                         -2.0 / 3.0,
                                         1.0 / 3.0 * 1e8,
                                         4503599627370495.5,
                                         4503599627370496.0,
                                         9007199254740993.0,
                                         1e17,
                                         1e22,
                                         1e300,
                                         std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::min(),
                                         std::numeric_limits<double>::denorm_min(),
                                         nan,
                                         -nan,
                                         inf,
                                         -inf};

struct FixedField {
  int w, d;
};
// The fields of the result files and the store, and narrow ones where
// the zero before the point or the sign no longer fits.
const std::vector<FixedField> fixed_fields = {{8, 5}, {10, 5}, {7, 4}, {12, 5}, {15, 8},  {20, 12}, {20, 10}, {5, 2},
                                              {4, 2}, {3, 2},  {6, 5}, {1, 1},  {24, 17}, {30, 15}, {9, 1},   {40, 20}};

TEST(TextFields, FixedAgreesWithTheLayoutWriterOnEdgeValues) {
  for (const FixedField& f : fixed_fields)
    for (double v : edge_values) {
      SCOPED_TRACE(testing::Message() << "F" << f.w << "." << f.d << " of " << v);
      EXPECT_EQ(fast_fixed(f.w, f.d, v), general_fixed(f.w, f.d, v));
    }
}

TEST(TextFields, FixedShowsWhatTheDocumentedCasesShow) {
  EXPECT_EQ(fast_fixed(8, 5, 0.125), " 0.12500");
  EXPECT_EQ(fast_fixed(5, 2, 0.125), " 0.12");    // tie to even
  EXPECT_EQ(fast_fixed(5, 2, -0.001), " 0.00");   // printed as zero: no sign
  EXPECT_EQ(fast_fixed(5, 2, -0.0), "-0.00");     // a negative zero keeps it
  EXPECT_EQ(fast_fixed(4, 2, -0.5), "-.50");      // no room for the zero
  EXPECT_EQ(fast_fixed(7, 4, 100.0), "*******");  // too wide
  EXPECT_EQ(fast_fixed(8, 5, -10.0), "********");
  EXPECT_EQ(fast_fixed(8, 5, nan), "     NaN");
}

// A deterministic sweep of values over many magnitudes, with the fractions
// that land near a rounding half.
std::vector<double> sweep() {
  std::vector<double> v;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 200000; ++k) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double u = double(state >> 11) * 0x1.0p-53 - 0.5;
    const int exponent = int(state % 41) - 20;
    v.push_back(u * std::pow(10.0, exponent));
  }
  for (int k = 1; k < 2000; ++k) {
    v.push_back((k + 0.5) * 1e-5);  // halves of the fifth decimal, few of them exact
    v.push_back(-(k + 0.5) / 1024.0);
    v.push_back(std::nextafter((k + 0.5) / 64.0, 0.0));
  }
  return v;
}

TEST(TextFields, FixedAgreesOnASweep) {
  const std::vector<double> values = sweep();
  for (const FixedField& f : {FixedField{8, 5}, FixedField{10, 5}, FixedField{20, 12}, FixedField{7, 4}})
    for (double v : values) {
      const std::string fast = fast_fixed(f.w, f.d, v), general = general_fixed(f.w, f.d, v);
      if (fast != general) {
        ADD_FAILURE() << "F" << f.w << "." << f.d << " of " << v << ": " << fast << " != " << general;
        return;
      }
    }
}

TEST(TextFields, ComplexAgreesWithTheListWriter) {
  std::vector<double> values = edge_values;
  const std::vector<double> swept = sweep();
  values.insert(values.end(), swept.begin(), swept.end());
  for (std::size_t k = 0; k + 1 < values.size(); ++k) {
    const std::complex<double> z(values[k], values[k + 1]);
    const std::string fast = fast_complex(z), general = list_complex(z);
    if (fast != general) {
      ADD_FAILURE() << values[k] << ", " << values[k + 1] << ": " << fast << " != " << general;
      return;
    }
  }
}

TEST(TextFields, ListDoubleAgreesWithTheListWriter) {
  std::vector<double> values = edge_values;
  const std::vector<double> swept = sweep();
  values.insert(values.end(), swept.begin(), swept.end());
  for (double v : values) {
    std::string fast;
    append_list_double(fast, v);
    if (fast != list_double(v)) {
      ADD_FAILURE() << v << ": '" << fast << "' != '" << list_double(v) << "'";
      return;
    }
  }
}

TEST(TextFields, ListRealIsTheBareFreeFormatText) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.100000000000000"},
               {0.09999999999999999, "0.100000000000000"},      // rounds up into fixed notation
               {0.0999999999999999, "9.999999999999989E-002"},  // sixteen digits of exponent notation
               {999999999999999.4, "999999999999999."},
               {999999999999999.9, "9.999999999999999E+014"},  // rounds up out of it: 15 digits decide
               {123456789012345.5, "123456789012346."},        // tie to even
               {-0.0, "-0.000000000000000E+000"},
               {1.0, "1.00000000000000"},
               {nan, "NaN"},
               {-inf, "-Infinity"}};
  for (const auto& c : cases) {
    std::string s;
    append_list_real(s, c.v);
    EXPECT_EQ(s, c.text) << c.v;
  }
}

TEST(TextFields, IntegerAgreesWithTheLayoutWriter) {
  for (std::int64_t v : {std::int64_t(0), std::int64_t(7), std::int64_t(-7), std::int64_t(9999), std::int64_t(-999),
                         std::int64_t(10000), std::int64_t(-1000), std::numeric_limits<std::int64_t>::min()}) {
    std::string s;
    append_integer(s, 4, v);
    std::string general = fmt_string(Layout("(I4)"), v);
    general.pop_back();
    EXPECT_EQ(s, general) << v;
  }
}

// A statement of complex values of different lengths (two short ones share
// a line, long ones do not) broken as ListWriter breaks it.
TEST(TextFields, ListTextBreaksLinesAsTheListWriter) {
  const std::vector<std::complex<double>> items = {{0.5, 0.25}, {0.5, 0.25}, {1e-7, -3e9}, {0.0, 0.0},  {0.5, 0.5},
                                                   {0.5, 0.5},  {0.5, -0.5}, {nan, 1.0},   {0.5, 1e20}, {2.0, 3.0}};
  StringSink sink;
  {
    ListWriter w(sink);
    for (auto z : items) w << z;
    w.end();
  }
  std::string text;
  ListText statement(text);
  for (auto z : items) {
    const std::size_t from = text.size();
    append_list_complex(text, z);
    statement.placed(from);
  }
  statement.end();
  EXPECT_EQ(text, sink.str());
  EXPECT_NE(text.find(")\n  ("), std::string::npos);  // the case has line breaks
}

}  // namespace

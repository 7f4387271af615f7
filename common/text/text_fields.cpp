// Fixed and free-format fields formatted into a buffer: the exact integer
// path for the common values, the general formatters for the rest.
#include "common/text/text_fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"

namespace cmn {

namespace {

// 10^k for k = 0..17: exact as doubles and as 64-bit integers.
constexpr int max_power = 17;
constexpr std::array<std::uint64_t, max_power + 1> power_of_ten = [] {
  std::array<std::uint64_t, max_power + 1> p{};
  p[0] = 1;
  for (int k = 1; k <= max_power; ++k) p[std::size_t(k)] = p[std::size_t(k) - 1] * 10;
  return p;
}();

// 10^k for k = 0..22: exact as doubles.
constexpr std::array<double, 23> scale_power = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 1 / 10^k rounded, k = 0..8.
constexpr std::array<double, 9> inverse_power = [] {
  std::array<double, 9> p{};
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = 1.0 / scale_power[k];
  return p;
}();

// Below 2^52 a double's fraction is exact, and so is its distance to the
// next half-integer; from 2^52 to 2^54 a double is an integer and the
// rounding error of a product at most 1.
constexpr double exact_fraction_limit = 0x1.0p52;
constexpr double integer_limit = 0x1.0p54;

// a x 10^p (a >= 0, 10^p exact, the product below 2^54) rounded to the
// nearest integer from the exact product. False for an exact tie, which
// the general formatters round to even.
bool round_scaled(double a, int p, std::uint64_t& n) {
  const double scale = scale_power[std::size_t(p)];
  const double s = a * scale;
  if (!(s < integer_limit)) return false;
  if (s < exact_fraction_limit) {
    // The fraction of s and its distance to the half are exact multiples of
    // the spacing of doubles near s; the rounding error of the product is
    // at most half that spacing, so only a distance of 0 needs the error.
    const std::uint64_t whole = std::uint64_t(s);
    const double above_half = (s - double(whole)) - 0.5;
    if (above_half != 0.0) {
      n = whole + (above_half > 0.0 ? 1 : 0);
      return true;
    }
    // s lies on the half: the product's rounding error, recovered with a
    // fused multiply-add, says on which side the exact product lies.
    const double error = std::fma(a, scale, -s);
    if (error == 0.0) return false;
    n = whole + (error > 0.0 ? 1 : 0);
    return true;
  }
  // From 2^52 on s is an integer and the error of the product at most 1.
  const double error = std::fma(a, scale, -s);  // exactly a x 10^p - s
  if (std::fabs(error) == 0.5) return false;
  n = std::uint64_t(s);
  if (error > 0.5) ++n;
  if (error < -0.5) --n;
  return true;
}

// "00" to "99".
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> p{};
  for (std::size_t k = 0; k < 100; ++k) {
    p[2 * k] = char('0' + k / 10);
    p[2 * k + 1] = char('0' + k % 10);
  }
  return p;
}();

// Writes the `count` (at most 8) lowest decimal digits of n ending at end,
// two at a time.
void put_group(char* end, std::uint32_t n, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &digit_pairs[2 * (n % 100)], 2);
    n /= 100;
  }
  if (count > 0) *--end = char('0' + n % 10);
}

// Writes the `count` lowest decimal digits of n (zero-padded) ending at end,
// in groups of eight that do not wait for each other.
void put_digits(char* end, std::uint64_t n, int count) {
  constexpr std::uint64_t group = 100000000;
  for (; count > 8; count -= 8, end -= 8) {
    put_group(end, std::uint32_t(n % group), 8);
    n /= group;
  }
  put_group(end, std::uint32_t(n % group), count);
}

// The decimal digits of n (1 for 0): from the bit length, whose product
// with log10(2) ~ 1233 / 4096 is the count or one more.
int digit_count(std::uint64_t n) {
  const int guess = ((64 - std::countl_zero(n | 1)) * 1233) >> 12;
  return guess + ((n | 1) < power_of_ten[std::size_t(guess)] ? 0 : 1);
}

// Fields up to this width are laid out in a buffer on the stack and
// appended at once.
constexpr int fast_width = 32;

// Fw.d by the integer path; false when the general path must write it.
bool fast_fixed(std::string& out, int w, int d, double v) {
  if (d < 1 || d > max_power || w > fast_width || !std::isfinite(v) || (v == 0.0 && std::signbit(v))) return false;
  std::uint64_t n = 0;
  if (!round_scaled(std::fabs(v), d, n)) return false;
  const int whole_digits = std::max(digit_count(n) - d, 0);
  const bool minus = v < 0.0 && n != 0;  // a value printed as zero has no sign
  const int needed = (minus ? 1 : 0) + whole_digits + 1 + d;
  if (needed > w) return false;
  // The digits of n, zero-padded to the decimals: the whole part, then
  // the decimals after the point.
  char digits[fast_width];  // shown < needed <= w
  const int shown = whole_digits + d;
  put_digits(digits + shown, n, shown);
  char field[fast_width];
  std::memset(field, ' ', sizeof field);
  char* end = field + w - d;
  std::memcpy(end, digits + whole_digits, std::size_t(d));
  *--end = '.';
  end -= whole_digits;
  std::memcpy(end, digits, std::size_t(whole_digits));
  if (whole_digits == 0 && needed < w) *--end = '0';  // a zero before the point when there is room
  if (minus) *--end = '-';
  out.append(field, std::size_t(w));
  return true;
}

// Free-format fixed notation: 15 significant digits for values that round
// to 0.1 <= |x| < 1e15. The bare text goes to buf; false when the general
// path must write it (exponent notation, ties, values just below 0.1).
constexpr int list_significant = 15;

// floor(log10(a)) - 1 or less, for a normal a > 0: from its binary exponent
// b (2^b <= a), as floor(b log10(2)) less one for the rounding of the product.
int decimal_exponent_below(double a) {
  const int b = int((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7FF) - 1023;
  return int(std::floor(b * 0.3010299956639812)) - 1;
}

bool fast_list_real(std::string_view& text, char* buf, double v) {
  const double a = std::fabs(v);
  if (!(a >= 0.1 && a < 1e15)) return false;
  // a lies in [10^e, 10^(e+1)); the 15 digits are a x 10^(14-e) rounded.
  int e = std::max(-1, decimal_exponent_below(a));
  while (e + 1 < list_significant && a >= scale_power[std::size_t(e + 1)]) ++e;
  std::uint64_t n = 0;
  if (!round_scaled(a, list_significant - 1 - e, n)) return false;
  if (n == power_of_ten[list_significant]) {  // rounded up to the next power of ten
    n /= 10;
    if (++e >= list_significant) return false;
  }
  if (n < power_of_ten[list_significant - 1]) return false;
  char* p = buf;
  if (std::signbit(v)) *p++ = '-';
  const int whole = e + 1;
  char digits[list_significant];
  put_digits(digits + list_significant, n, list_significant);
  if (whole == 0) *p++ = '0';
  std::memcpy(p, digits, std::size_t(whole));
  p += whole;
  *p++ = '.';
  std::memcpy(p, digits + whole, std::size_t(list_significant - whole));
  p += list_significant - whole;
  text = {buf, std::size_t(p - buf)};
  return true;
}

// The 16 significant digits n and the exponent e of a x 10^(15-e) rounded,
// 1e-7 <= a < 0.0999999999999999 or 1e15 <= a < 1e16, where the power of
// ten that scales the digits is exact; false there too for an exact tie.
bool exact_exponent_digits(double a, std::uint64_t& n, int& e) {
  constexpr int digits = list_significant + 1;
  if (a >= 1e-7 && a < 0.0999999999999999) {
    e = -2;
    while (a < inverse_power[std::size_t(-e)]) --e;
  } else if (a >= 1e15 && a < 1e16) {
    e = 15;
  } else {
    return false;
  }
  if (!round_scaled(a, digits - 1 - e, n)) return false;
  if (n == power_of_ten[digits]) {
    n /= 10;
    ++e;
  }
  return n >= power_of_ten[digits - 1];  // not a power of ten met from below
}

// The same from to_chars (ties rounded to even, as the general formatter).
void general_exponent_digits(double a, std::uint64_t& n, int& e) {
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, list_significant);
  // d.ddddddddddddddde[+-]xx
  n = std::uint64_t(sci[0] - '0');
  for (int k = 2; k <= list_significant + 1; ++k) n = 10 * n + std::uint64_t(sci[k] - '0');
  const char* exponent = sci + list_significant + 3;
  std::from_chars(exponent + (*exponent == '+' ? 1 : 0), r.ptr, e);
}

// Free-format exponent notation, d.ddddddddddddddd E+eee (16 significant
// digits), of the finite values that the free format writes so: zero,
// |x| < 0.0999999999999999 and |x| >= 1e15. False for the others.
bool list_exponent(std::string_view& text, char* buf, double v) {
  constexpr int digits = list_significant + 1;
  const double a = std::fabs(v);
  if (!(a < 0.0999999999999999 || (a >= 1e15 && std::isfinite(a)))) return false;
  std::uint64_t n = 0;
  int e = 0;
  if (!exact_exponent_digits(a, n, e)) general_exponent_digits(a, n, e);
  char* p = buf;
  if (std::signbit(v)) *p++ = '-';
  char d[digits];
  put_digits(d + digits, n, digits);
  *p++ = d[0];
  *p++ = '.';
  std::memcpy(p, d + 1, digits - 1);
  p += digits - 1;
  *p++ = 'E';
  *p++ = e < 0 ? '-' : '+';
  put_digits(p + 3, std::uint64_t(e < 0 ? -e : e), 3);
  p += 3;
  text = {buf, std::size_t(p - buf)};
  return true;
}

std::string_view trimmed(std::string_view s) {
  s.remove_prefix(s.find_first_not_of(' '));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

void append_integer(std::string& out, int w, std::int64_t v) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  const std::size_t n = std::size_t(r.ptr - digits);
  if (n > std::size_t(w)) {
    out.append(std::size_t(w), '*');
    return;
  }
  out.append(std::size_t(w) - n, ' ');
  out.append(digits, n);
}

void append_fixed(std::string& out, int w, int d, double v) {
  if (!fast_fixed(out, w, d, v)) append_fixed_field(out, w, d, v);
}

void append_list_real(std::string& out, double v) {
  char buf[32];
  std::string_view text;
  if (fast_list_real(text, buf, v) || list_exponent(text, buf, v))
    out.append(text);
  else
    out.append(trimmed(list_double(v)));
}

void append_list_double(std::string& out, double v) {
  // Fixed notation: right-aligned in 19 columns, then five blanks;
  // exponent notation right-aligned in all 24.
  constexpr std::size_t fixed_width = 19, field_width = 24;
  char buf[32];
  std::string_view text;
  if (fast_list_real(text, buf, v)) {
    out.append(fixed_width - text.size(), ' ');
    out.append(text);
    out.append(field_width - fixed_width, ' ');
  } else if (list_exponent(text, buf, v)) {
    out.append(field_width - text.size(), ' ');
    out.append(text);
  } else {
    out.append(list_double(v));
  }
}

void append_list_complex(std::string& out, std::complex<double> v) {
  out.append(" (");
  append_list_real(out, v.real());
  out.push_back(',');
  append_list_real(out, v.imag());
  out.push_back(')');
}

ListText::ListText(std::string& out) : out_(out) { out_.push_back(' '); }

void ListText::placed(std::size_t from) {
  if (columns_.place(out_.size() - from)) out_.insert(from, "\n ");
}

void ListText::end() { out_.push_back('\n'); }

}  // namespace cmn

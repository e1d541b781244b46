#include "urdf2kvx/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace urdf {

std::size_t unicode_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c0 = b(0);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0d)) return 1;
  if (c0 == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;  // U+0085, U+00A0
  if (c0 == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;    // U+1680
  if (c0 == 0xe2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    // U+2000-200A, U+2028, U+2029, U+202F
    if ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf) return 3;
  }
  if (c0 == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
  if (c0 == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

namespace {

// The length of a White_Space code point ending at s[end - 1], or 0.
std::size_t unicode_space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (unicode_space_at(s, end - len) == len) return len;
  }
  return 0;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Parses an already trimmed text; no message.
std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) return negative ? -kInf : kInf;
  if (ascii_iequal(body, "nan")) {
    const double n = std::numeric_limits<double>::quiet_NaN();
    return negative ? -n : n;
  }
  // digits [. digits] [e [sign] digits], a digit on at least one side of "."
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  bool negative_exponent = false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative_exponent = body[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: the nearest value is 0 or infinity.
    v = negative_exponent ? 0.0 : kInf;
  } else if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = unicode_space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = unicode_space_before(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::expected<double, std::string> parse_scalar_text(std::string_view text) {
  const std::string_view t = trim_unicode_space(text);
  if (t.empty()) return std::unexpected("cannot parse float from empty string");
  if (auto v = parse_number(t)) return *v;
  return std::unexpected("invalid float literal");
}

std::expected<std::vector<double>, std::string> parse_vector_text(std::string_view text,
                                                                  std::size_t count) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t n = unicode_space_at(text, i)) {
      i += n;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && unicode_space_at(text, j) == 0) ++j;
    if (auto v = parse_number(text.substr(i, j - i))) out.push_back(*v);
    i = j;
  }
  if (out.size() == count) return out;
  return std::unexpected("Wrong vector element count, expected " + std::to_string(count) +
                         " found " + std::to_string(out.size()) + " for [" + std::string(text) +
                         "]");
}

}  // namespace urdf

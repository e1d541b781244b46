#include "kavel-utils/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kavel_utils {
namespace {

// Shortest round-trip digits of `v` (finite, non-zero) and its decimal
// exponent: v = 0.d1d2d3... * 10^exp10 is NOT the convention here; instead
// digits "d1d2..." with the point after d1, times 10^exp.
template <class F>
void shortest_digits(F v, std::string& digits, int& exp) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  exp = std::stoi(std::string(s.substr(e + 1)));
  digits.clear();
  for (char c : mant) {
    if (c >= '0' && c <= '9') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Plain positional form of digits * 10^(exp - (len-1)).
std::string positional(const std::string& digits, int exp, bool force_decimal) {
  std::string out;
  const int n = static_cast<int>(digits.size());
  if (exp < 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (exp + 1 >= n) {
    out = digits;
    out.append(static_cast<std::size_t>(exp + 1 - n), '0');
    if (force_decimal) out += ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(exp + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp + 1));
  }
  return out;
}

template <class F>
std::string format_number(F v, bool debug) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + (debug ? "0.0" : "0");
  std::string digits;
  int exp = 0;
  shortest_digits(std::fabs(v), digits, exp);
  const F a = std::fabs(v);
  if (debug && (a < F(1e-4) || a >= F(1e16))) {
    std::string out = sign;
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exp);
    return out;
  }
  return sign + positional(digits, exp, debug);
}

}  // namespace

std::string display_number(double v) {
  return format_number(v, false);
}
std::string display_number(float v) {
  return format_number(v, false);
}
std::string debug_number(double v) {
  return format_number(v, true);
}
std::string debug_number(float v) {
  return format_number(v, true);
}

void append_debug_str(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace kavel_utils

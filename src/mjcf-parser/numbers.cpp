#include "mjcf-parser/numbers.h"

#include <charconv>
#include <limits>
#include <type_traits>

#include "mjcf-parser/error.h"

namespace mjcf_parser {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal exponent of the leading digit of a mantissa+exponent text:
// positive when the value's magnitude is at least 1. Only tells overflow
// from underflow.
long leading_exponent(std::string_view s) {
  const auto e = s.find_first_of("eE");
  const std::string_view mant = s.substr(0, e);
  long exp10 = 0;
  if (e != std::string_view::npos) {
    std::string_view es = s.substr(e + 1);
    bool neg = false;
    if (!es.empty() && (es[0] == '+' || es[0] == '-')) {
      neg = es[0] == '-';
      es.remove_prefix(1);
    }
    long v = 0;
    for (char c : es) v = v < 100000000 ? v * 10 + (c - '0') : v;
    exp10 = neg ? -v : v;
  }
  const auto dot = mant.find('.');
  const std::string_view ip = mant.substr(0, dot);
  std::size_t lead = 0;
  while (lead < ip.size() && ip[lead] == '0') ++lead;
  if (lead < ip.size()) return exp10 + static_cast<long>(ip.size() - lead);
  if (dot == std::string_view::npos) return exp10 - 1;
  const std::string_view fp = mant.substr(dot + 1);
  std::size_t z = 0;
  while (z < fp.size() && fp[z] == '0') ++z;
  return exp10 - static_cast<long>(z);
}

// digits [. digits] [e [sign] digits] with at least one mantissa digit, or
// "." digits: the forms checked here are the only ones from_chars sees (it
// would also take "nan(...)" and hexadecimal forms).
bool decimal_form(std::string_view s) {
  std::size_t i = 0, mantissa = 0;
  while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < s.size() && digit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

template <class F>
std::optional<F> parse_real(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const F sign = neg ? F(-1) : F(1);
  if (iequals(s, "inf") || iequals(s, "infinity")) return sign * std::numeric_limits<F>::infinity();
  if (iequals(s, "nan"))
    return neg ? -std::numeric_limits<F>::quiet_NaN() : std::numeric_limits<F>::quiet_NaN();
  if (!decimal_form(s)) return std::nullopt;
  F v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    v = leading_exponent(s) > 0 ? std::numeric_limits<F>::infinity() : F(0);
  } else if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return sign * v;
}

template <class I>
std::optional<I> parse_integer(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  bool neg = false;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
  } else if (std::is_signed_v<I> && !s.empty() && s[0] == '-') {
    neg = true;
  }
  if (s.size() <= (neg ? 1u : 0u) || !digit(s[neg ? 1 : 0])) return std::nullopt;
  I v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

template <class T>
std::optional<T> parse_mjcf_number(std::string_view text) {
  if constexpr (std::is_floating_point_v<T>)
    return parse_real<T>(text);
  else
    return parse_integer<T>(text);
}

template std::optional<float> parse_mjcf_number<float>(std::string_view);
template std::optional<double> parse_mjcf_number<double>(std::string_view);
template std::optional<std::uint8_t> parse_mjcf_number<std::uint8_t>(std::string_view);
template std::optional<std::uint32_t> parse_mjcf_number<std::uint32_t>(std::string_view);
template std::optional<std::uint64_t> parse_mjcf_number<std::uint64_t>(std::string_view);
template std::optional<std::int32_t> parse_mjcf_number<std::int32_t>(std::string_view);

}  // namespace mjcf_parser

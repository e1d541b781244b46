// Scalar values of MJCF attributes: numbers, flags, texts, enumeration
// literals, open lists and fixed arrays. Numbers and flags ignore surrounding
// XML white space; a failure quotes the whole text as written.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "mjcf-parser/codec.h"

namespace mjcf_parser {

namespace {

constexpr bool xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_xml(std::string_view s) {
  while (!s.empty() && xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml_space(s.back())) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// The decimal exponent of the leading digit of a decimal mantissa+exponent
// text: positive when the value's magnitude is at least 1. Used only to tell
// overflow from underflow.
long leading_exponent(std::string_view s) {
  const auto e = s.find_first_of("eE");
  std::string_view mant = s.substr(0, e);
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
  std::string_view ip = mant.substr(0, dot);
  std::size_t lead = 0;
  while (lead < ip.size() && ip[lead] == '0') ++lead;
  if (lead < ip.size()) return exp10 + static_cast<long>(ip.size() - lead);
  if (dot == std::string_view::npos) return exp10 - 1;
  std::string_view fp = mant.substr(dot + 1);
  std::size_t z = 0;
  while (z < fp.size() && fp[z] == '0') ++z;
  return exp10 - static_cast<long>(z);
}

// Decimal floating point: optional sign ("+" too), digits with an optional
// fraction and exponent, or the words inf, infinity and nan in any case.
// Out-of-range values become ±inf or ±0. No locale is consulted.
template <class F>
std::optional<F> parse_float(std::string_view text) {
  std::string_view s = trim_xml(text);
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
  // Only digits, one point and one exponent from here: from_chars would also
  // take "nan(...)", "infinity" prefixes and hexadecimal forms.
  bool digit = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != 'e' && c != 'E' &&
               !((c == '+' || c == '-') && i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E'))) {
      return std::nullopt;
    }
  }
  if (!digit || s[0] == 'e' || s[0] == 'E') return std::nullopt;
  F v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    v = leading_exponent(s) > 0 ? std::numeric_limits<F>::infinity() : F(0);
  } else if (r.ec != std::errc{}) {
    return std::nullopt;
  }
  return sign * v;
}

template <class U>
std::optional<U> parse_unsigned(std::string_view text) {
  std::string_view s = trim_xml(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  U v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> parse_signed(std::string_view text) {
  std::string_view s = trim_xml(text);
  const bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  const std::size_t first = !plus && !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() <= first || s[first] < '0' || s[first] > '9') return std::nullopt;
  std::int32_t v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}

template <class T, class Parse>
void parse_number(MjcfPathContext& c, std::string_view text, void* out, std::string_view expected,
                  Parse parse) {
  const auto v = parse(text);
  if (!v) c.fail_invalid_type_text(text, expected);
  as<T>(out) = *v;
}

template <class T>
void read_item(MjcfPathContext& c, std::string_view text, T& out) {
  if constexpr (std::is_same_v<T, float>)
    parse_f32(c, text, &out);
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    parse_u32(c, text, &out);
  else
    parse_u64(c, text, &out);
}

template <class T>
void push_item(MjcfPathContext& c, std::string_view text, void* state) {
  auto& v = as<std::vector<T>>(state);
  read_item(c, text, v.emplace_back());
}

// Exactly N items; a longer list fails at its first extra item.
template <class T, std::size_t N>
void parse_array(MjcfPathContext& c, std::string_view text, void* out) {
  auto& a = as<std::array<T, N>>(out);
  std::size_t k = 0;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    std::size_t e = text.find(' ', i);
    if (e == std::string_view::npos) e = text.size();
    const std::string_view item = text.substr(i, e - i);
    i = e;
    {
      auto g = c.push_index(k);
      if (k < N) {
        read_item(c, item, a[k]);
      } else {
        T extra{};
        read_item(c, item, extra);
      }
    }
    if (k == N) c.fail("expected array length " + std::to_string(N) + ", but found more elements");
    ++k;
  }
  if (k < N)
    c.fail("invalid length " + std::to_string(k) + ", expected an array of length " +
           std::to_string(N));
}

}  // namespace

void for_each_item(MjcfPathContext& c, std::string_view text,
                   void (*item)(MjcfPathContext&, std::string_view, void*), void* state) {
  std::uint64_t k = 0;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return;
    std::size_t e = text.find(' ', i);
    if (e == std::string_view::npos) e = text.size();
    auto g = c.push_index(k++);
    item(c, text.substr(i, e - i), state);
    i = e;
  }
}

void parse_text(MjcfPathContext&, std::string_view text, void* out) {
  as<std::string>(out).assign(text);
}

void parse_bool(MjcfPathContext& c, std::string_view text, void* out) {
  const std::string_view s = trim_xml(text);
  if (s == "true" || s == "1")
    as<bool>(out) = true;
  else if (s == "false" || s == "0")
    as<bool>(out) = false;
  else
    c.fail_invalid_type_text(text, "a boolean");
}

void parse_f32(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<float>(c, t, out, "f32", parse_float<float>);
}
void parse_f64(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<double>(c, t, out, "f64", parse_float<double>);
}
void parse_u8(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::uint8_t>(c, t, out, "u8", parse_unsigned<std::uint8_t>);
}
void parse_u32(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::uint32_t>(c, t, out, "u32", parse_unsigned<std::uint32_t>);
}
void parse_u64(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::uint64_t>(c, t, out, "usize", parse_unsigned<std::uint64_t>);
}
void parse_i32(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::int32_t>(c, t, out, "i32", parse_signed);
}

void parse_f32_list(MjcfPathContext& c, std::string_view text, void* out) {
  as<std::vector<float>>(out).clear();
  for_each_item(c, text, &push_item<float>, out);
}
void parse_u32_list(MjcfPathContext& c, std::string_view text, void* out) {
  as<std::vector<std::uint32_t>>(out).clear();
  for_each_item(c, text, &push_item<std::uint32_t>, out);
}

template <std::size_t N>
void parse_f32_array(MjcfPathContext& c, std::string_view text, void* out) {
  parse_array<float, N>(c, text, out);
}
template void parse_f32_array<2>(MjcfPathContext&, std::string_view, void*);
template void parse_f32_array<3>(MjcfPathContext&, std::string_view, void*);
template void parse_f32_array<4>(MjcfPathContext&, std::string_view, void*);
template void parse_f32_array<6>(MjcfPathContext&, std::string_view, void*);
template void parse_f32_array<7>(MjcfPathContext&, std::string_view, void*);

void parse_u32_pair(MjcfPathContext& c, std::string_view text, void* out) {
  parse_array<std::uint32_t, 2>(c, text, out);
}
void parse_u64_pair(MjcfPathContext& c, std::string_view text, void* out) {
  parse_array<std::uint64_t, 2>(c, text, out);
}

std::size_t parse_literal(MjcfPathContext& c, std::string_view text,
                          std::span<const std::string_view> names, bool lenient) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  if (lenient) return names.size() - 1;
  c.fail(unknown_variant_text(text, names));
}

}  // namespace mjcf_parser

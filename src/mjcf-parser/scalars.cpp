// Scalar values of MJCF attributes: numbers, flags, texts, enumeration
// literals, open lists and fixed arrays. Numbers follow numbers.h; flags
// ignore surrounding XML white space; a failure quotes the whole text as
// written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "mjcf-parser/codec.h"
#include "mjcf-parser/numbers.h"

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

template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}

template <class T>
void parse_number(MjcfPathContext& c, std::string_view text, void* out, std::string_view expected) {
  const auto v = parse_mjcf_number<T>(text);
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
  std::size_t pos = 0;
  for (std::string_view item; next_mjcf_item(text, pos, item);) {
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
  std::size_t pos = 0;
  for (std::string_view text_item; next_mjcf_item(text, pos, text_item);) {
    auto g = c.push_index(k++);
    item(c, text_item, state);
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
  parse_number<float>(c, t, out, "f32");
}
void parse_f64(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<double>(c, t, out, "f64");
}
void parse_u8(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::uint8_t>(c, t, out, "u8");
}
void parse_u32(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::uint32_t>(c, t, out, "u32");
}
void parse_u64(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::uint64_t>(c, t, out, "usize");
}
void parse_i32(MjcfPathContext& c, std::string_view t, void* out) {
  parse_number<std::int32_t>(c, t, out, "i32");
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

#include "mjcf-parser/lists.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mjcf_parser {
namespace {

MjcfError list_failure(std::string_view token, std::string_view kind) {
  std::string text = "faild to parse vec from:";
  text += token;
  text += ' ';
  text += kind;
  return MjcfError::validation(std::move(text));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// One decimal token; only the forms the grammar allows reach from_chars.
std::optional<float> parse_float_token(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  if (ascii_iequal(t, "inf") || ascii_iequal(t, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (ascii_iequal(t, "nan")) {
    return negative ? -std::numeric_limits<float>::quiet_NaN()
                    : std::numeric_limits<float>::quiet_NaN();
  }
  // digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t i = 0, digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::size_t exp_at = std::string_view::npos;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    exp_at = i++;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  float v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a float: overflow gives infinity, underflow zero.
    const bool tiny = exp_at != std::string_view::npos && t[exp_at + 1] == '-';
    double d = 0;
    const auto rd = std::from_chars(t.data(), t.data() + t.size(), d);
    const bool big = rd.ec == std::errc() ? std::fabs(d) > 1 : !tiny;
    v = big ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

template <class T>
std::expected<std::optional<std::vector<T>>, MjcfError> optional_list(
    const OptText& text, std::expected<std::vector<T>, MjcfError> (*parse)(std::string_view)) {
  if (!text) return std::optional<std::vector<T>>{};
  auto v = parse(*text);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<std::vector<T>>(std::move(*v));
}

template <std::size_t N>
std::array<float, N> complete(const std::vector<float>& given, std::array<float, N> out) {
  for (std::size_t i = 0; i < N && i < given.size(); ++i) out[i] = given[i];
  return out;
}

}  // namespace

std::expected<std::vector<float>, MjcfError> parse_mjcf_float_list(std::string_view text) {
  std::vector<float> out;
  for (const std::string_view token : split_unicode_space(text)) {
    const auto v = parse_float_token(token);
    if (!v) return std::unexpected(list_failure(token, "invalid number"));
    out.push_back(*v);
  }
  return out;
}

std::expected<std::vector<std::uint32_t>, MjcfError> parse_mjcf_uint_list(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (const std::string_view token : split_unicode_space(text)) {
    std::string_view t = token;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::unexpected(list_failure(token, "invalid digit"));
    std::uint64_t v = 0;
    for (const char c : t) {
      if (c < '0' || c > '9') return std::unexpected(list_failure(token, "invalid digit"));
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      if (v > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(list_failure(token, "number too large"));
      }
    }
    out.push_back(static_cast<std::uint32_t>(v));
  }
  return out;
}

std::expected<std::optional<std::vector<float>>, MjcfError> mesh_vertices(const Mesh& m) {
  return optional_list(m.vertex, &parse_mjcf_float_list);
}
std::expected<std::optional<std::vector<float>>, MjcfError> mesh_texcoords(const Mesh& m) {
  return optional_list(m.texcoord, &parse_mjcf_float_list);
}
std::expected<std::optional<std::vector<float>>, MjcfError> mesh_normals(const Mesh& m) {
  return optional_list(m.normal, &parse_mjcf_float_list);
}
std::expected<std::optional<std::vector<std::uint32_t>>, MjcfError> mesh_faces(const Mesh& m) {
  return optional_list(m.face, &parse_mjcf_uint_list);
}

std::optional<std::array<float, 3>> friction_opt(const MjcfOption& o) {
  if (!o.o_friction) return std::nullopt;
  return complete<3>(*o.o_friction, {1.0f, 0.005f, 0.0001f});
}
std::optional<std::array<float, 5>> solimp_opt(const MjcfOption& o) {
  if (!o.o_solimp) return std::nullopt;
  return complete<5>(*o.o_solimp, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f});
}
std::optional<std::array<float, 2>> solref_opt(const MjcfOption& o) {
  if (!o.o_solref) return std::nullopt;
  return complete<2>(*o.o_solref, {0.02f, 1.0f});
}
std::array<float, 2> solref_or_default(const std::optional<std::vector<float>>& solref) {
  return solref ? complete<2>(*solref, {0.02f, 1.0f}) : std::array<float, 2>{0.02f, 1.0f};
}

std::array<float, 3> mjcf_geom_size3(const Geom& g) {
  std::array<float, 3> out{};
  if (g.size) {
    for (std::size_t i = 0; i < 3 && i < g.size->size(); ++i) out[i] = (*g.size)[i];
  }
  return out;
}

}  // namespace mjcf_parser

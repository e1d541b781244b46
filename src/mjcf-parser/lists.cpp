#include "mjcf-parser/lists.h"

#include "mjcf-parser/numbers.h"

namespace mjcf_parser {
namespace {

MjcfError list_failure(std::string_view token, std::string_view kind) {
  std::string text = "faild to parse vec from:";
  text += token;
  text += ' ';
  text += kind;
  return MjcfError::validation(std::move(text));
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
    const auto v = parse_mjcf_number<float>(token);
    if (!v) return std::unexpected(list_failure(token, "invalid number"));
    out.push_back(*v);
  }
  return out;
}

std::expected<std::vector<std::uint32_t>, MjcfError> parse_mjcf_uint_list(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (const std::string_view token : split_unicode_space(text)) {
    const auto v = parse_mjcf_number<std::uint32_t>(token);
    if (!v) {
      const std::string_view digits = token.starts_with('+') ? token.substr(1) : token;
      const bool all_digits =
          !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
      return std::unexpected(
          list_failure(token, all_digits ? "number too large" : "invalid digit"));
    }
    out.push_back(*v);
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

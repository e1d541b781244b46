#include "common-compiler/mesh/stl.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kavel-log/log.h"
#include "kavel-utils/text.h"
#include "kavel-utils/utf8.h"

namespace common_compiler {
namespace {

using brevant_scene_descriptor::MeshData;
using brevant_scene_descriptor::Vec3f;
using brevant_scene_descriptor::Vec3u;

// Indices are 32-bit: three corners per facet must stay addressable.
constexpr std::uint64_t kMaxFacets = 1431655765;

struct Builder {
  MeshData mesh;
  std::vector<Vec3f> normals;
  bool keep_normals = false;

  void reserve(std::size_t faces) {
    mesh.vertices.reserve(3 * faces);
    normals.reserve(3 * faces);
    mesh.triangles.emplace();
    mesh.triangles->reserve(faces);
  }
  void add_face(const Vec3f& n, const Vec3f (&corners)[3]) {
    const auto k = static_cast<std::uint32_t>(mesh.triangles->size());
    for (const Vec3f& c : corners) {
      mesh.vertices.push_back(c);
      normals.push_back(n);
      if ((n[1] + n[0]) + n[2] > 0.001f) keep_normals = true;
    }
    mesh.triangles->push_back(Vec3u{{3 * k, 3 * k + 1, 3 * k + 2}});
  }
  MeshData finish() && {
    if (!mesh.triangles) mesh.triangles.emplace();
    if (keep_normals) {
      mesh.normal.emplace();
      mesh.normal->assign(normals.begin(), normals.end());
    }
    mesh.name = "0";
    return std::move(mesh);
  }
};

float read_f32_le(const std::uint8_t* p) {
  std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                       std::uint32_t(p[3]) << 24;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool finite(const Vec3f& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The unit normal of a facet from its corners in counter-clockwise order;
// zero for a facet without area.
Vec3f facet_normal(const Vec3f (&c)[3]) {
  const double u[3] = {double(c[1][0]) - c[0][0], double(c[1][1]) - c[0][1],
                       double(c[1][2]) - c[0][2]};
  const double v[3] = {double(c[2][0]) - c[0][0], double(c[2][1]) - c[0][1],
                       double(c[2][2]) - c[0][2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0) || !std::isfinite(len)) return Vec3f{{0, 0, 0}};
  return Vec3f{{float(n[0] / len), float(n[1] / len), float(n[2] / len)}};
}

std::expected<MeshData, std::string> read_binary(std::span<const std::uint8_t> bytes,
                                                 std::string_view path_text) {
  if (bytes.size() < 84) return std::unexpected(std::string("failed to fill whole buffer"));
  const std::uint8_t* c = bytes.data() + 80;
  const std::uint64_t n = std::uint64_t(c[0]) | std::uint64_t(c[1]) << 8 |
                          std::uint64_t(c[2]) << 16 | std::uint64_t(c[3]) << 24;
  if (84 + 50 * n > bytes.size())
    return std::unexpected(std::string("failed to fill whole buffer"));
  if (n > kMaxFacets) return std::unexpected(fmt::format("STL file has too many facets: {}", n));
  Builder b;
  b.reserve(n);
  // Exporters write NaN normals for facets they could not orient: the
  // corners still define the facet, so its normal is taken from them; a
  // facet whose corners are not finite either has nothing left to keep.
  std::uint64_t recomputed = 0, dropped = 0;
  for (std::uint64_t f = 0; f < n; ++f) {
    const std::uint8_t* p = bytes.data() + 84 + 50 * f;
    auto vec = [&](int k) {
      return Vec3f{
          {read_f32_le(p + 12 * k), read_f32_le(p + 12 * k + 4), read_f32_le(p + 12 * k + 8)}};
    };
    const Vec3f corners[3] = {vec(1), vec(2), vec(3)};
    Vec3f normal = vec(0);
    if (!finite(normal)) {
      if (!finite(corners[0]) || !finite(corners[1]) || !finite(corners[2])) {
        ++dropped;
        continue;
      }
      normal = facet_normal(corners);
      ++recomputed;
    }
    b.add_face(normal, corners);
  }
  if (recomputed + dropped > 0) {
    std::string text =
        path_text.empty() ? std::string("STL file") : fmt::format("STL file `{}`", path_text);
    text += fmt::format(": {} facet{} with a non-finite normal", recomputed + dropped,
                        recomputed + dropped == 1 ? "" : "s");
    if (recomputed > 0) text += fmt::format(": {} recomputed from the vertices", recomputed);
    if (dropped > 0)
      text +=
          fmt::format("{} {} dropped (non-finite vertices)", recomputed > 0 ? "," : ":", dropped);
    kavel_log::log(kavel_log::Level::Warn, "common_compiler::mesh::stl", text);
  }
  return std::move(b).finish();
}

// Line and word reader over ASCII STL text.
class AsciiReader {
 public:
  explicit AsciiReader(std::string_view text) : text_(text) {}

  // Next non-blank line, trimmed; nothing at the end of the text.
  std::optional<std::string_view> next_line() {
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = trim(text_.substr(pos_, end - pos_));
      pos_ = end + 1;
      if (!line.empty()) return line;
    }
    return std::nullopt;
  }

  static std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\f\v";
    const std::size_t a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
  }

  static std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      if (j > i) out.push_back(line.substr(i, j - i));
      i = j;
    }
    return out;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A number word: fails with the class of a non-finite value.
std::expected<std::optional<float>, std::string> parse_f32(std::string_view word) {
  std::string w(word);
  char* end = nullptr;
  const float v = std::strtof(w.c_str(), &end);
  if (end == w.c_str() || *end != '\0') return std::optional<float>{};
  if (std::isnan(v))
    return std::unexpected(fmt::format("expected finite f32, got {} which is Nan", w));
  if (std::isinf(v))
    return std::unexpected(fmt::format("expected finite f32, got {} which is Infinite", w));
  return std::optional<float>(v);
}

// Three numbers from words[first..first+3); nothing when they are not numbers.
std::expected<std::optional<Vec3f>, std::string> parse_vec(const std::vector<std::string_view>& w,
                                                           std::size_t first) {
  if (w.size() != first + 3) return std::optional<Vec3f>{};
  Vec3f v;
  for (int k = 0; k < 3; ++k) {
    auto f = parse_f32(w[first + k]);
    if (!f) return std::unexpected(f.error());
    if (!*f) return std::optional<Vec3f>{};
    v[k] = **f;
  }
  return std::optional<Vec3f>(v);
}

std::expected<void, std::string> expect_words(AsciiReader& r, std::string_view expected) {
  auto line = r.next_line();
  if (!line) return std::unexpected(fmt::format("EOF while expecting {}", expected));
  if (AsciiReader::words(*line) != AsciiReader::words(expected)) {
    return std::unexpected(fmt::format("expected {}, got {}", expected, *line));
  }
  return {};
}

std::expected<MeshData, std::string> read_ascii(std::string_view text) {
  if (!kavel_utils::is_valid_utf8(text)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  AsciiReader r(text);
  r.next_line();  // "solid name"
  Builder b;
  b.reserve(0);
  while (true) {
    auto line = r.next_line();
    if (!line) return std::unexpected(std::string("EOF while expecting facet or endsolid."));
    const auto w = AsciiReader::words(*line);
    if (!w.empty() && w[0] == "endsolid") break;
    if (w.size() < 2 || w[0] != "facet" || w[1] != "normal") {
      return std::unexpected(fmt::format("invalid facet header: {}", *line));
    }
    auto normal = parse_vec(w, 2);
    if (!normal) return std::unexpected(normal.error());
    if (!*normal) return std::unexpected(fmt::format("invalid facet header: {}", *line));
    if (auto e = expect_words(r, "outer loop"); !e) return std::unexpected(e.error());
    Vec3f corners[3];
    for (Vec3f& c : corners) {
      auto vl = r.next_line();
      if (!vl) return std::unexpected(std::string("EOF while expecting vertex"));
      const auto vw = AsciiReader::words(*vl);
      if (vw.empty() || vw[0] != "vertex") {
        return std::unexpected(fmt::format("vertex f32 f32 f32, got {}", *vl));
      }
      auto v = parse_vec(vw, 1);
      if (!v) return std::unexpected(v.error());
      if (!*v) return std::unexpected(fmt::format("vertex f32 f32 f32, got {}", *vl));
      c = **v;
    }
    if (auto e = expect_words(r, "endloop"); !e) return std::unexpected(e.error());
    if (auto e = expect_words(r, "endfacet"); !e) return std::unexpected(e.error());
    if (b.mesh.triangles->size() >= kMaxFacets) {
      return std::unexpected(fmt::format("STL file has too many facets: {}", kMaxFacets + 1));
    }
    b.add_face(**normal, corners);
  }
  return std::move(b).finish();
}

}  // namespace

std::expected<MeshData, std::string> read_stl_mesh(std::span<const std::uint8_t> bytes,
                                                   std::string_view path_text) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t eol = text.find('\n');
  const std::string_view first = text.substr(0, eol == std::string_view::npos ? text.size() : eol);
  if (first.starts_with("solid ") && kavel_utils::is_valid_utf8(first)) return read_ascii(text);
  return read_binary(bytes, path_text);
}

}  // namespace common_compiler

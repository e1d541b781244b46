// A small text scanner over MDL modules: the diffuse colour and texture of
// the first OmniPBR, OmniGlass or GlassWithVolume call of a material.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kavel-utils/utf8.h"
#include "usd2kvx/context.h"

namespace usd2kvx {
namespace {

namespace fs = std::filesystem;

bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

std::vector<std::string> split_arguments(const std::string& args) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  int depth = 0;
  for (char c : args) {
    if (c == '"') quoted = !quoted;
    if (!quoted) {
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') --depth;
      if (c == ',' && depth == 0) {
        out.push_back(std::move(cur));
        cur.clear();
        continue;
      }
    }
    cur += c;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<std::array<float, 3>> parse_color(const std::string& value) {
  std::string_view v = value;
  if (v.starts_with("color")) {
    v.remove_prefix(5);
  } else if (v.starts_with("float3")) {
    v.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v[0]))) v.remove_prefix(1);
  if (v.empty() || v[0] != '(') return std::nullopt;
  const auto close = v.rfind(')');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  std::string_view inner = v.substr(1, close - 1);
  std::vector<float> nums;
  while (true) {
    const auto comma = inner.find(',');
    const std::string piece = trim(inner.substr(0, comma));
    float f = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), f);
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size())
      return std::nullopt;
    nums.push_back(f);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  if (nums.size() < 3) return std::nullopt;
  return std::array<float, 3>{nums[0], nums[1], nums[2]};
}

}  // namespace

std::string strip_usd_mdl_comments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') quoted = false;
      out += c;
      continue;
    }
    if (c == '"') {
      quoted = true;
      out += c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const auto nl = text.find('\n', i);
      if (nl == std::string::npos) break;
      i = nl - 1;  // the line feed is copied next
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      out += ' ';
      if (end == std::string::npos) break;
      i = end + 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::pair<bool, std::string>> find_usd_mdl_material_call(const std::string& text,
                                                                       std::size_t start) {
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] != '(') continue;
    if (i == start) return std::nullopt;
    std::size_t e = i;
    while (e > start && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    std::size_t b = e;
    while (b > start && ident_char(text[b - 1])) --b;
    const std::string_view ident(text.data() + b, e - b);
    bool glass;
    if (ident == "OmniPBR") {
      glass = false;
    } else if (ident == "OmniGlass" || ident == "GlassWithVolume") {
      glass = true;
    } else {
      continue;
    }
    int depth = 0;
    bool quoted = false;
    for (std::size_t k = i; k < text.size(); ++k) {
      const char c = text[k];
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return std::pair(glass, text.substr(i + 1, k - i - 1));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

Result<std::optional<UsdMdlResult>> read_usd_mdl_material(const UsdMaterialRecord& record) {
  if (!record.mdl) return std::nullopt;
  const std::string file = record.mdl->resolved.value_or(record.mdl->anchored);
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
  std::error_code ec;
  const fs::path canon = fs::canonical(file, ec);
  if (ec) return std::unexpected(ec.message() + ": " + file);
  std::ifstream in(canon, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  if (!in) return std::unexpected("failed to read MDL module " + canon.string());
  const std::string raw = buf.str();
  if (!kavel_utils::is_valid_utf8(raw))
    return std::unexpected("stream did not contain valid UTF-8: " + canon.string());
  const std::string text = strip_usd_mdl_comments(raw);

  std::size_t from = 0;
  if (record.mdl_sub_identifier) {
    from = text.find("export material " + *record.mdl_sub_identifier);
    if (from == std::string::npos) return std::nullopt;
  }
  const auto eq = text.find('=', from);
  if (eq == std::string::npos) return std::nullopt;
  auto call = find_usd_mdl_material_call(text, eq + 1);
  if (!call) return std::nullopt;
  const bool glass = call->first;
  UsdMdlResult out;
  for (const std::string& arg : split_arguments(call->second)) {
    const auto colon = arg.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = trim(std::string_view(arg).substr(0, colon));
    if (name.empty() || !std::all_of(name.begin(), name.end(), ident_char)) continue;
    std::string value = trim(std::string_view(arg).substr(colon + 1));
    while (!value.empty() && value.back() == ';') value.pop_back();
    value = trim(value);
    const bool color_param =
        glass ? name == "glass_color" : name == "diffuse_color_constant" || name == "glass_color";
    if (color_param) {
      out.color = parse_color(value);
    } else if (!glass && name == "diffuse_texture") {
      if (value.starts_with("texture_2d") && value.find("()") != std::string::npos) {
        out.texture_path.reset();
        continue;
      }
      const auto q0 = value.find('"');
      const auto q1 = q0 == std::string::npos ? q0 : value.find('"', q0 + 1);
      if (q1 == std::string::npos) {
        out.texture_path.reset();
        continue;
      }
      fs::path p = value.substr(q0 + 1, q1 - q0 - 1);
      if (p.is_relative() && canon.has_parent_path()) p = canon.parent_path() / p;
      auto c = fs::canonical(p, ec);
      out.texture_path = ec ? p.string() : c.string();
    }
  }
  return out;
}

}  // namespace usd2kvx

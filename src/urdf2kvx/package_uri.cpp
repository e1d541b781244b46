#include "urdf2kvx/package_uri.h"

#include <vector>

#include "brevant-scene-descriptor/reflect/source.h"
#include "kavel-utils/path/path.h"

namespace urdf {

namespace {

namespace fs = std::filesystem;

bool drive_prefix(std::string_view s) {
  return s.size() >= 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) &&
         s[1] == ':';
}

UrdfError refused(std::string_view uri, std::string_view reason) {
  return UrdfError::path_error(fs::path(std::string(uri)),
                               "invalid package URI: " + std::string(reason));
}

}  // namespace

std::expected<fs::path, UrdfError> validate_package_asset_path(std::string_view uri,
                                                               std::string_view path) {
  if (!path.empty() && path[0] == '/')
    return std::unexpected(refused(uri, "asset path must be relative"));
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view seg = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (drive_prefix(seg))
      return std::unexpected(
          refused(uri, "package URI segments must not begin with an ASCII drive prefix"));
    if (seg == "..") {
      if (kept.empty())
        return std::unexpected(UrdfError::path_error(
            fs::path(std::string(uri)), "package URI asset path escapes its package root"));
      kept.pop_back();
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (kept.empty()) return std::unexpected(refused(uri, "asset path must be non-empty"));
  fs::path out;
  for (const std::string_view s : kept) out /= fs::path(std::string(s));
  return out;
}

PackageUriResult resolve_package_uri(std::string_view text, const PackageRoots& roots) {
  constexpr std::string_view kScheme = "package://";
  if (!brevant_scene_descriptor::reflect::check_utf8(text, nullptr)) return NotPackageUri{};
  if (text.size() < kScheme.size() || !text.starts_with(kScheme)) return NotPackageUri{};
  const std::string_view rest = text.substr(kScheme.size());
  if (rest.find('\\') != std::string_view::npos)
    return refused(text, "backslash is not allowed in package URIs");
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return refused(text, "expected package://<package>/<path>");
  const std::string_view package = rest.substr(0, slash);
  if (package.empty()) return refused(text, "package name must be non-empty");
  if (package == "." || package == "..")
    return refused(text, "package name must not be `.` or `..`");
  if (drive_prefix(package))
    return refused(text, "package URI segments must not begin with an ASCII drive prefix");
  const std::string_view asset = rest.substr(slash + 1);
  if (asset.empty()) return refused(text, "asset path must be non-empty");
  auto checked = validate_package_asset_path(text, asset);
  if (!checked) return std::move(checked.error());
  const auto it = roots.find(package);
  if (it == roots.end()) return fs::path(std::string(rest));
  return it->second.empty() ? *checked : it->second / *checked;
}

std::expected<void, UrdfError> resolve_urdf_package_uris(
    brevant_scene_descriptor::AssetSpecs& assets, const PackageRoots& roots,
    std::vector<std::string>* unknown) {
  using brevant_scene_descriptor::MeshSource;
  using brevant_scene_descriptor::TextureSource;
  auto rewrite = [&](fs::path& p) -> std::expected<void, UrdfError> {
    PackageUriResult r = resolve_package_uri(p.native(), roots);
    if (auto* e = std::get_if<UrdfError>(&r)) return std::unexpected(std::move(*e));
    if (auto* np = std::get_if<fs::path>(&r)) {
      // A resolved URI whose package has no root kept its text after the
      // scheme: its package is that text's first segment.
      const std::string_view rest = std::string_view(p.native()).substr(10);
      if (unknown && !roots.contains(rest.substr(0, rest.find('/'))))
        unknown->push_back(p.native());
      p = std::move(*np);
    }
    return {};
  };
  for (auto& [name, mesh] : assets.meshes) {
    if (auto* src = std::get_if<MeshSource::Path>(&mesh.source.value)) {
      if (auto r = rewrite(src->path); !r) return r;
    }
  }
  for (auto& [name, texture] : assets.textures) {
    if (auto* src = std::get_if<TextureSource::File>(&texture.source.value)) {
      if (auto r = rewrite(src->value); !r) return r;
    }
  }
  return {};
}

fs::path normalize_lexically(const fs::path& p) {
  return kavel_utils::normalize_path(p);
}

fs::path relative_path_between(const fs::path& from, const fs::path& to) {
  auto count = [](const fs::path& p) {
    std::size_t n = 0;
    for (const fs::path& c : p)
      if (!c.empty()) ++n;
    return n;
  };
  const std::size_t a = count(from), b = count(to);
  fs::path out;
  for (std::size_t i = b; i < a; ++i) out /= "..";
  return out;
}

}  // namespace urdf

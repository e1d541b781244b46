#include <pugixml.hpp>

#include "brevant-scene-descriptor/reflect/source.h"
#include "kavel-log/log.h"
#include "kavel-utils/path/path.h"
#include "urdf2kvx/numbers.h"
#include "urdf2kvx/urdf2kvx.h"

namespace urdf {

namespace {

namespace fs = std::filesystem;

std::string_view local_name(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The package name a manifest declares.
std::expected<std::string, UrdfError> read_manifest(const fs::path& path,
                                                    common_compiler::AssetReader& reader) {
  auto bytes = reader.read(path);
  if (!bytes) {
    return std::unexpected(UrdfError::path_error(
        path, "failed to read package manifest: " +
                  common_compiler::LoadError::io_error(bytes.error()).text()));
  }
  if (std::string detail; !brevant_scene_descriptor::reflect::check_utf8(*bytes, &detail))
    return std::unexpected(
        UrdfError::path_error(path, "failed to parse package manifest as UTF-8: " + detail));
  pugi::xml_document doc;
  const auto parsed =
      doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return std::unexpected(UrdfError::path_error(
        path, std::string("failed to parse package manifest: ") + parsed.description() +
                  " at byte " + std::to_string(parsed.offset)));
  }
  const pugi::xml_node root = doc.document_element();
  if (!root || local_name(root.name()) != "package")
    return std::unexpected(UrdfError::path_error(
        path, "failed to parse package manifest: root element must be <package>"));
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || local_name(c.name()) != "name") continue;
    const pugi::xml_node text = c.first_child();
    if (text && (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata)) {
      const std::string_view name = trim_unicode_space(text.value());
      if (!name.empty()) return std::string(name);
    }
    break;  // only the first <name> counts
  }
  return std::unexpected(
      UrdfError::path_error(path, "package manifest has no non-empty direct <name> element"));
}

}  // namespace

UrdfError format_urdf_error(const ReadFailure& failure, const std::optional<fs::path>& source) {
  std::optional<UrdfLocation> at;
  if (failure.at.line != 0) {
    at = UrdfLocation{failure.element, failure.at, source};
  }
  if (!source) return UrdfError::read(failure.text, std::move(at));
  return UrdfError::read("Failed to parse URDF `" + source->string() + "`: " + failure.text,
                         std::move(at));
}

std::expected<CompiledUrdf, UrdfError> compile_urdf(Robot robot,
                                                    const std::optional<fs::path>& source) {
  auto out = compile_urdf_world(std::move(robot));
  if (!out) {
    if (out.error().location) out.error().location->file = source;
    return out;
  }
  if (source) out->world.source_path = *source;
  return out;
}

// The directory the manifest walk starts from: the source's, made absolute
// so that a relative and an absolute path to one file walk the same
// directories (a relative one would stop at the working directory, and a
// leading ".." has no parent to climb to).
std::expected<fs::path, UrdfError> walk_start(const fs::path& source) {
  const fs::path normal = normalize_lexically(source);
  if (normal.empty() || !normal.has_filename())
    return std::unexpected(
        UrdfError::path_error(source, "source path has no containing directory"));
  fs::path dir = normal.parent_path();
  if (dir.empty()) dir = ".";
  if (auto r = kavel_utils::absolute_path(dir); !r)
    return std::unexpected(UrdfError::path_error(source, r.error().to_string()));
  return normalize_lexically(dir);
}

std::expected<PackageRoots, UrdfError> find_package_roots(const std::optional<fs::path>& source,
                                                          common_compiler::AssetReader& reader) {
  PackageRoots roots;
  if (!source) return roots;
  auto start = walk_start(*source);
  if (!start) return std::unexpected(std::move(start.error()));
  const fs::path& dir = *start;
  std::vector<fs::path> candidates{dir};
  for (fs::path cur = dir; !cur.empty() && cur != cur.root_path();) {
    cur = cur.parent_path();
    candidates.push_back(cur);
  }
  for (const fs::path& c : candidates) {
    const fs::path manifest = c / "package.xml";
    if (!reader.exists(manifest)) continue;
    auto name = read_manifest(manifest, reader);
    if (!name) return std::unexpected(std::move(name.error()));
    roots.emplace(std::move(*name), relative_path_between(dir, c));
  }
  return roots;
}

std::expected<UrdfLoad, UrdfError> load_urdf_quiet(std::string_view bytes,
                                                   const std::optional<fs::path>& source,
                                                   common_compiler::AssetReader& reader) {
  auto robot = read_urdf(bytes);
  if (!robot) return std::unexpected(format_urdf_error(robot.error(), source));
  auto compiled = compile_urdf(std::move(*robot), source);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  auto roots = find_package_roots(source, reader);
  if (!roots) return std::unexpected(std::move(roots.error()));
  std::vector<std::string> unknown;
  if (auto r = resolve_urdf_package_uris(compiled->world.assets, *roots, &unknown); !r)
    return std::unexpected(std::move(r.error()));
  // Without a source path no package can be known, and the URIs resolve
  // relative to the reader by design; with one, an unknown package is named
  // here rather than by the missing file it leads to.
  if (source) {
    auto start = walk_start(*source);
    const std::string dir = start ? start->string() : std::string(".");
    for (const std::string& uri : unknown) {
      const std::string_view rest = std::string_view(uri).substr(10);
      compiled->warnings.push_back(
          {"urdf2kvx", "unknown package `" + std::string(rest.substr(0, rest.find('/'))) + "` in " +
                           uri + ": no package.xml naming it above " + dir});
    }
  }
  return UrdfLoad{std::move(compiled->world), std::move(compiled->warnings)};
}

std::expected<bsd::World, UrdfError> load_urdf(std::string_view bytes,
                                               const std::optional<fs::path>& source,
                                               common_compiler::AssetReader& reader) {
  auto load = load_urdf_quiet(bytes, source, reader);
  if (!load) {
    // The error goes back to the caller; the log keeps where it lies, which
    // the error's text leaves out.
    if (load.error().location)
      KAVEL_DEBUG("urdf2kvx", "URDF load failed: {}\n  at {}", load.error().text(),
                  load.error().location->to_string());
    return std::unexpected(std::move(load.error()));
  }
  for (const Warning& w : load->warnings) kavel_log::log(kavel_log::Level::Warn, w.target, w.text);
  return std::move(load->world);
}

}  // namespace urdf

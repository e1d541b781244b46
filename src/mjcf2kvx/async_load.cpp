#include "mjcf2kvx/async_load.h"

#include "mjcf-parser/defaults.h"
#include "mjcf-parser/parse.h"
#include "mjcf-parser/pre_parse.h"

namespace mjcf2kvx {

using common_compiler::LoadError;

std::expected<MjcfDocument, LoadError> load_mjcf_document(const std::filesystem::path& path,
                                                          common_compiler::AssetReader& reader,
                                                          common_compiler::IncludeStack* stack) {
  auto bytes = reader.read(path);
  if (!bytes) return std::unexpected(LoadError::io_error(std::move(bytes.error())));
  return load_mjcf_document_from_bytes(*bytes, path, reader, stack);
}

std::expected<MjcfDocument, LoadError> load_mjcf_document_from_bytes(
    std::string_view bytes, const std::optional<std::filesystem::path>& path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack* stack) {
  common_compiler::IncludeStack own;
  common_compiler::IncludeStack& chain = stack != nullptr ? *stack : own;
  std::expected<mjcf_parser::Mujoco, mjcf_parser::MjcfError> parsed;
  {
    // The file is on the stack while its includes are spliced and its text
    // is read, and leaves it whatever the outcome.
    common_compiler::IncludeGuard guard;
    // A file that an include walk of another format has just entered is on
    // top already: entering it again would be taken for a cycle.
    if (path && !chain.on_top(*path)) {
      auto pushed = chain.push(*path);
      if (!pushed) return std::unexpected(LoadError::cycle_include(std::move(pushed.error())));
      guard = std::move(*pushed);
    }
    auto spliced = mjcf_parser::pre_parse_mjcf(bytes, path, reader, chain);
    if (!spliced) {
      if (spliced.error().kind == mjcf_parser::MjcfError::Kind::IncludeCycle) {
        return std::unexpected(LoadError::cycle_include(spliced.error().to_string()));
      }
      return std::unexpected(LoadError::parse(spliced.error().to_string()));
    }
    parsed = mjcf_parser::parse_mjcf(*spliced);
  }
  if (!parsed) return std::unexpected(LoadError::parse(parsed.error().to_string()));
  MjcfDocument doc;
  doc.model = std::move(*parsed);
  if (path) doc.base_dir = path->parent_path();
  doc.compiler = mjcf_parser::merge_mjcf_compiler_elements(doc.model);
  if (doc.compiler) {
    const auto& c = *doc.compiler;
    doc.mesh_dir = c.mesh_dir ? c.mesh_dir : c.asset_dir;
    doc.texture_dir = c.texture_dir ? c.texture_dir : c.asset_dir;
    doc.splat_dir = c.asset_dir;
  }
  return doc;
}

}  // namespace mjcf2kvx

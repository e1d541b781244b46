#include "kvx-loader/reader.h"

#include "brevant-scene-descriptor/asset_checks.h"
#include "brevant-scene-descriptor/include_merge.h"
#include "brevant-scene-descriptor/world_checks.h"
#include "kavel-log/log.h"
#include "kavel-utils/utf8.h"
#include "kvx-loader/includes.h"

namespace kvx_loader {
namespace bsd = brevant_scene_descriptor;

std::expected<void, std::string> validate_loaded_world(const World& world) {
  if (auto r = bsd::check_duplicate_names(world); !r) return r;
  if (auto r = bsd::validate_asset_specs(world.assets); !r) return r;
  if (auto r = World::validate_geometry_inertials(world.hierarchy); !r) return r;
  return bsd::check_gaussian_splat_assets(world);
}

std::expected<Include, LoadError> merge_include(const Include& parent, const Include& include,
                                                World&& loaded, World& target) {
  Include effective = bsd::compose_include(parent, include, loaded);
  if (auto r = bsd::merge_included_kvx(std::move(loaded), target, effective); !r) {
    return std::unexpected(LoadError::parse(std::move(r.error())));
  }
  return effective;
}

std::expected<World, LoadError> load_kvx_includes(KvxX document, const std::filesystem::path& path,
                                                  common_compiler::AssetReader& reader) {
  auto world = walk_kvx_document(std::move(document), path, reader, &merge_include);
  if (!world) return std::unexpected(std::move(world.error()));
  if (auto r = validate_loaded_world(*world); !r) {
    return std::unexpected(LoadError::parse("Scene validation failed: " + r.error()));
  }
  const std::string shown = kavel_utils::utf8_lossy(path.native());
  KAVEL_INFO("kvx_loader::reader", "KVX loaded successfully: {}", shown);
  world->source_path = path;
  return std::move(*world);
}

}  // namespace kvx_loader

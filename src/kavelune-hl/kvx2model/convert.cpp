#include "kavelune-hl/kvx2model/convert.h"

#include <unordered_set>

#include <fmt/format.h>

#include "kavel-log/log.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-mesh-cooking/pipeline/builder.h"

namespace kavelune_hl::kvx2model {

namespace {

constexpr const char* kTarget = "zovizazu_ra::kvx2model";

template <class F>
void for_each_geom(const bsd::Link& link, const F& f) {
  for (const bsd::Geometry& g : link.geoms) f(g);
  for (const bsd::Link& c : link.children) for_each_geom(c, f);
}

// The first geom naming an asset that lost every submesh, with the text of
// why its first submesh was refused.
std::optional<std::string> lost_mesh_used(const bsd::World& world,
                                          const std::map<std::string, std::string>& refused,
                                          const kmc::MeshRegistry& registry) {
  std::optional<std::string> out;
  auto visit = [&](const bsd::Geometry& g) {
    if (out || !g.mesh || registry.contains(*g.mesh)) return;
    if (auto it = refused.find(*g.mesh); it != refused.end()) out = it->second;
  };
  for (const bsd::Geometry& g : world.hierarchy.geoms) visit(g);
  for (const bsd::Body& b : world.hierarchy.bodies) for_each_geom(b.link, visit);
  return out;
}

std::string missing_set_text(const std::set<std::string>& names) {
  std::string out = "{";
  bool first = true;
  for (const std::string& n : names) {
    if (!first) out += ", ";
    first = false;
    kavel_utils::append_debug_str(out, n);
  }
  return out + "}";
}

}  // namespace

std::expected<Converted, CompileError> convert(LoadedAssets assets, const bsd::World& world,
                                               kmc::CompileProgressSink* progress) {
  kmc::MeshCookingBuilder builder;
  Converted out;
  MeshModelSet& set = out.meshes;
  set.materials = std::move(assets.materials);
  set.textures = std::move(assets.textures);
  std::unordered_set<kmc::MeshSourceKey, kmc::MeshSourceKeyHash> seen;
  std::map<std::string, std::string> refused;  // asset name -> first refusal text

  for (const MeshAssetInput& asset : assets.meshes) {
    const auto loaded = assets.sources.find(asset.source);
    if (loaded == assets.sources.end()) {
      return std::unexpected(
          CompileError::of(CompileError::Kind::MeshNotFound, asset.source.text()));
    }
    std::set<std::string> missing = asset.using_meshes;
    for (const LoadedMesh& mesh : loaded->second) {
      if (!asset.using_meshes.empty() && !asset.using_meshes.contains(mesh.name)) continue;
      missing.erase(mesh.name);
      kmc::MeshSourceKey key = asset.source;
      key.submesh = mesh.name;
      // New to the builder's submesh cache, which keeps only accepted submeshes.
      const bool is_new = !seen.contains(key);
      auto id = builder.add_submesh(key, asset.name, mesh.name, mesh.data);
      if (id) seen.insert(key);
      std::expected<void, kmc::MeshCookingError> registered;
      if (id) {
        registered =
            builder.register_source(asset.name, *id, asset.transform.position,
                                    asset.transform.rotation, asset.transform.scale, asset.policy);
      }
      if (!id || !registered) {
        const std::string text = !id ? id.error().message() : registered.error().message();
        KAVEL_WARN(kTarget, "skipping invalid mesh asset {} in {}#{}: {}", asset.name,
                   asset.source.text(), mesh.name, text);
        refused.emplace(asset.name, text);
        continue;
      }
      if (!is_new) continue;
      std::optional<bsd::Material> material = mesh.material;
      if (mesh.texture) {
        if (!mesh.texture->name) kavel_utils::fatal("missing texture name");
        kmc::MeshSourceKey tkey = asset.source;
        tkey.submesh = *mesh.texture->name;
        if (material) {
          set.textures.insert_or_assign(tkey.text(), *mesh.texture);
          material->texture_name = tkey.text();
        } else {
          KAVEL_ERROR(kTarget,
                      "Texture {} is provided but no material is set in {}, will not apply "
                      "texture.",
                      mesh.data.name, *mesh.texture->name);
        }
      }
      if (material) {
        kmc::MeshSourceKey mkey = asset.source;
        mkey.submesh = material->name;
        set.materials.insert_or_assign(mkey.text(), *material);
        set.mesh_materials[*id] = mkey.text();
      } else {
        set.mesh_materials[*id] = std::nullopt;
      }
    }
    if (!missing.empty()) {
      kavel_utils::fatal("mesh source {} references missing in-file meshes: {}",
                         asset.source.text(), missing_set_text(missing));
    }
  }
  // An asset that lost every submesh and is still used: its own refusal is
  // the useful message, not the later "not registered".
  if (auto text = lost_mesh_used(world, refused, builder.registry())) {
    return std::unexpected(CompileError::of(CompileError::Kind::MeshCooking, *text));
  }
  auto cooked = std::move(builder).build(world, world.simulate_option, progress);
  if (!cooked) {
    return std::unexpected(
        CompileError::of(CompileError::Kind::MeshCooking, cooked.error().message()));
  }
  set.canonical_meshes = std::move(cooked->canonical_meshes);
  set.sources = std::move(cooked->sources);
  out.cooked.hulls = std::move(cooked->hulls);
  out.cooked.sdf_octrees = std::move(cooked->sdf_octrees);
  out.cooked.artifacts = std::move(cooked->artifacts);
  out.cooked.geom_artifacts = std::move(cooked->geom_artifacts);
  out.hfields = std::move(assets.hfields);
  return out;
}

LoadedAssets inline_assets(const bsd::AssetSpecs& specs) {
  LoadedAssets out;
  for (const auto& [name, asset] : specs.meshes) {
    MeshAssetInput in;
    in.name = name;
    in.transform = asset.transform;
    in.policy = asset.collision_cooking;
    if (const auto* p = std::get_if<bsd::MeshSource::Path>(&asset.source.value)) {
      in.source = kmc::MeshSourceKey::from_path(p->path);
      in.using_meshes = p->using_meshes;
    } else {
      const auto& buffer = std::get<bsd::MeshSource::Buffer>(asset.source.value);
      in.source = kmc::MeshSourceKey::from_memory(name);
      out.sources[in.source].push_back(
          LoadedMesh{buffer.data.name.empty() ? name : buffer.data.name, buffer.data, {}, {}});
    }
    out.meshes.push_back(std::move(in));
  }
  out.materials = specs.materials;
  out.textures = specs.textures;
  return out;
}

}  // namespace kavelune_hl::kvx2model

// Visual materials and textures: preview colours, MDL modules and remote
// texture URLs fetched through the remote asset cache.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "kavel-log/log.h"
#include "usd2kvx/context.h"
#include "usd2kvx/remote/remote.h"

namespace usd2kvx {
namespace {

namespace fs = std::filesystem;

bool is_remote(const std::string& s) {
  return s.starts_with("http://") || s.starts_with("https://");
}

UsdAssetText to_text(const bus::UsdAssetRef& r) {
  return {r.authored_path, r.resolved_path, r.stored_resolved_path};
}

float clamp01(double v) {
  return std::clamp(static_cast<float>(v), 0.0f, 1.0f);
}

}  // namespace

UsdMaterialRecord to_usd_material_record(const bus::UsdMaterial& m) {
  UsdMaterialRecord r;
  r.prim_path = m.material_path;
  r.name_path = m.material_path;
  r.physics = m.physics_material;
  if (const auto& sh = m.surface_shader) {
    r.surface_ref = sh->shader_path;
    if (sh->diffuse_color) {
      r.surface_kind = UsdMaterialRecord::Surface::ConstantColor;
      r.diffuse_color = *sh->diffuse_color;
    } else {
      r.surface_kind = UsdMaterialRecord::Surface::Other;
    }
    if (sh->diffuse_texture) r.texture = to_text(*sh->diffuse_texture);
    if (sh->mdl_source_asset) r.mdl = to_text(*sh->mdl_source_asset);
    r.mdl_sub_identifier = sh->mdl_sub_identifier;
  }
  return r;
}

Result<void> convert_usd_materials(std::vector<UsdMaterialRecord> materials,
                                   UsdConversionContext& cx) {
  sort_by_path(materials,
               [](const UsdMaterialRecord& m) -> const std::string& { return m.prim_path; });
  std::vector<std::pair<std::string, const UsdMaterialRecord*>> build;
  std::set<std::string> taken, urls;
  for (const auto& m : materials) {
    if (m.physics) cx.physics_materials.insert_or_assign(m.prim_path, *m.physics);
    if (m.surface_kind == UsdMaterialRecord::Surface::None) continue;
    if (!m.surface_ref && !m.mdl_sub_identifier) continue;
    std::string name = ".#" + m.name_path;
    cx.material_names.insert_or_assign(m.prim_path, name);
    if (cx.assets.materials.contains(name) || !taken.insert(name).second) continue;
    if (m.texture && is_remote(m.texture->authored)) urls.insert(m.texture->authored);
    build.emplace_back(std::move(name), &m);
  }
  auto fetched = urls.empty() ? std::map<std::string, std::optional<std::string>>{}
                              : remote::spawn_remote_usd_download(urls);

  for (const auto& [name, m] : build) {
    auto mdl = read_usd_mdl_material(*m);
    if (!mdl) return std::unexpected(mdl.error());
    std::optional<std::pair<std::string, std::string>> texture;  // name, file
    if (m->texture) {
      const std::string& authored = m->texture->authored;
      std::optional<std::string> file;
      if (is_remote(authored)) {
        auto it = fetched.find(authored);
        file = it != fetched.end() ? it->second : remote::fetch_remote_usd_asset_or_warn(authored);
      } else {
        const std::string candidate = m->texture->resolved.value_or(m->texture->anchored);
        struct stat st {};
        if (candidate.empty() || ::stat(candidate.c_str(), &st) != 0) {
          KAVEL_WARN("usd2kvx_rs::material", "Missing local USD texture asset {}", authored);
        } else {
          std::error_code ec;
          auto canon = fs::canonical(candidate, ec);
          if (ec) return std::unexpected(ec.message() + ": " + candidate);
          file = canon.string();
        }
      }
      if (file) texture = std::pair(authored, *file);
    } else if (*mdl && (*mdl)->texture_path) {
      texture = std::pair(*(*mdl)->texture_path, *(*mdl)->texture_path);
    }
    bsd::Material out;
    out.name = name;
    if (texture) {
      bsd::Texture t;
      t.name = texture->first;
      t.source.value = bsd::TextureSource::File{texture->second};
      cx.assets.textures.insert_or_assign(texture->first, std::move(t));
      out.texture_name = texture->first;
    }
    if (m->surface_kind == UsdMaterialRecord::Surface::ConstantColor) {
      const auto& c = m->diffuse_color;
      out.color.rgba = {clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), 1.0f};
    } else if (*mdl && (*mdl)->color) {
      // Clamped like preview colours; a NaN component leaves the default.
      const auto& c = *(*mdl)->color;
      if (!std::isnan(c[0]) && !std::isnan(c[1]) && !std::isnan(c[2]))
        out.color.rgba = {clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), 1.0f};
    }
    cx.assets.materials.insert_or_assign(name, std::move(out));
  }
  return {};
}

}  // namespace usd2kvx

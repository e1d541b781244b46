// The asset section: mesh files found where the document says (or beside
// the file that named them), inline meshes, and materials.

#include <algorithm>

#include "kavel-log/log.h"
#include "kavel-utils/path/path.h"
#include "kavel-utils/text.h"
#include "kavel-utils/utf8.h"
#include "mjcf-parser/lists.h"
#include "mjcf-parser/pre_parse.h"
#include "mjcf2kvx/sections.h"

namespace mjcf2kvx {

namespace fs = std::filesystem;

namespace {

Result<void> check_color(const std::array<float, 4>& c) {
  for (float v : c) {
    if (!(v >= 0.0f && v <= 1.0f)) {
      std::string out = "Color must be in the range 0.0..=1.0:[";
      for (std::size_t i = 0; i < 4; ++i) {
        if (i) out += ", ";
        out += kavel_utils::debug_number(c[i]);
      }
      return std::unexpected(out + "]");
    }
  }
  return {};
}

// The primary place (model_dir / search_dir / file) wins; otherwise the file
// is looked for beside the file whose element named it.
Result<fs::path> resolve_asset_file(const std::string& file,
                                    const std::optional<std::string>& search,
                                    const std::string& info, const AssetContext& ctx) {
  const fs::path candidate = search ? fs::path(*search) / file : fs::path(file);
  const fs::path primary = ctx.model_dir / candidate;
  if (ctx.reader.exists(primary)) return kavel_utils::normalize_path(candidate);
  if (auto source = mjcf_parser::source_of_message(info)) {
    // A bare file name stands in the working directory: its parent is empty.
    const fs::path alternative = fs::path(*source).parent_path() / file;
    if (ctx.reader.exists(alternative)) {
      if (alternative.is_absolute() || ctx.model_dir.empty())
        return kavel_utils::normalize_path(alternative);
      return kavel_utils::normalize_path(alternative.lexically_relative(ctx.model_dir));
    }
  }
  return std::unexpected("Invalid path `" + kavel_utils::utf8_lossy(primary.native()) +
                         "`: asset `" + file +
                         "` was not found at the primary path or relative to its include file");
}

template <class V, std::size_t N>
Result<bsd::VecArray<V>> grouped(const std::string& text) {
  auto numbers = mj::parse_mjcf_float_list(text);
  if (!numbers) return std::unexpected(numbers.error().to_string());
  if (numbers->size() % N != 0)
    return std::unexpected("mesh data of " + std::to_string(numbers->size()) +
                           " numbers is not a list of " + std::to_string(N) + "-vectors");
  bsd::VecArray<V> out;
  for (std::size_t i = 0; i < numbers->size(); i += N) {
    V v;
    for (std::size_t k = 0; k < N; ++k) v.c[k] = (*numbers)[i + k];
    out.push_back(v);
  }
  return out;
}

Result<void> add_mesh(const mj::Mesh& m, const AssetContext& ctx, bsd::AssetSpecs& assets) {
  std::string key;
  if (m.name) {
    key = *m.name;
  } else if (m.file) {
    const fs::path f(*m.file);
    if (!f.has_filename()) return std::unexpected("invalid file " + *m.file);
    key = kavel_utils::utf8_lossy(f.stem().native());
  }
  bsd::MeshAsset asset;
  if (m.file) {
    auto path = resolve_asset_file(*m.file, ctx.mesh_dir, m.info, ctx);
    if (!path) return std::unexpected(std::move(path.error()));
    asset.source.value = bsd::MeshSource::Path{*path, {}};
  } else {
    if (!m.vertex) return std::unexpected("mesh should have vertices or file");
    bsd::MeshData data;
    auto v = grouped<bsd::Vec3f, 3>(*m.vertex);
    if (!v) return std::unexpected(std::move(v.error()));
    data.vertices = std::move(*v);
    if (m.face) {
      auto f = mj::parse_mjcf_uint_list(*m.face);
      if (!f) return std::unexpected(f.error().to_string());
      if (f->size() % 3 != 0) return std::unexpected("mesh faces are not triples " + m.info);
      bsd::VecArray<bsd::Vec3u> tris;
      for (std::size_t i = 0; i < f->size(); i += 3)
        tris.push_back(bsd::Vec3u{{(*f)[i], (*f)[i + 1], (*f)[i + 2]}});
      data.triangles = std::move(tris);
    }
    if (m.texcoord) {
      auto t = grouped<bsd::Vec2f, 2>(*m.texcoord);
      if (!t) return std::unexpected(std::move(t.error()));
      data.texcoord = std::move(*t);
    }
    if (m.normal) {
      auto n = grouped<bsd::Vec3f, 3>(*m.normal);
      if (!n) return std::unexpected(std::move(n.error()));
      data.normal = std::move(*n);
    }
    data.name = key;
    asset.source.value = bsd::MeshSource::Buffer{std::move(data)};
  }
  if (m.refpos) asset.transform.position = bsd::Vec3f{*m.refpos};
  if (m.refquat) {
    const auto& q = *m.refquat;
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A zero quaternion has no direction: refuse it rather than store NaN.
    if (!(n > 0.0f)) return std::unexpected("refquat must not be zero " + m.info);
    asset.transform.rotation = bsd::Quatf{{q[1] / n, q[2] / n, q[3] / n, q[0] / n}};
  }
  if (m.scale) asset.transform.scale = bsd::Vec3f{*m.scale};
  asset.collision_cooking = m.acd.value_or(false)
                                ? bsd::MeshCollisionCookPolicy::ConvexDecomposition
                                : bsd::MeshCollisionCookPolicy::Default;
  if (!assets.meshes.emplace(key, std::move(asset)).second)
    return std::unexpected("Mesh with name '" + key + "' already exists in Assets.");
  return {};
}

// Four numbers are an emissive colour; one number is the glow as a multiple
// of the material's colour, each channel at most 1.
std::array<float, 4> emissive_color(const mj::Material& m) {
  if (!m.emission) return {0, 0, 0, 0};
  const std::vector<float>& e = *m.emission;
  if (e.size() == 4) return {e[0], e[1], e[2], e[3]};
  const std::array<float, 4> c = m.rgba ? *m.rgba : std::array<float, 4>{1, 1, 1, 1};
  return {std::min(1.0f, e[0] * c[0]), std::min(1.0f, e[0] * c[1]), std::min(1.0f, e[0] * c[2]),
          c[3]};
}

Result<void> add_material(const mj::Material& m, bsd::AssetSpecs& assets) {
  if (!m.name) {
    // Nothing can name it, so nothing uses it: drop it rather than refuse
    // a file that is otherwise sound.
    KAVEL_WARN("mjcf2kvx::compile::assets", "a material without a name is ignored {}", m.info);
    return {};
  }
  bsd::Material out;
  out.name = *m.name;
  out.color = bsd::Color{m.rgba ? *m.rgba : std::array<float, 4>{1, 1, 1, 1}};
  if (m.rgba && (*m.rgba)[3] < 1.0f) out.alpha_mode.value = bsd::AlphaMode::Blend{};
  out.emissive = bsd::Color{emissive_color(m)};
  out.emissive_intensity = m.emissionintensity.value_or(0.0f);
  out.texture_name = m.texture;
  if (m.tex_repeat) out.tex_repeat = *m.tex_repeat;
  out.tex_uniform = m.tex_uniform.value_or(false);
  out.reflectance = m.reflectance.value_or(0.0f);
  out.metallic = m.metallic.value_or(0.0f);
  out.roughness = m.roughness.value_or(0.0f);
  if (m.detail_para) {
    out.detail_repeat = {(*m.detail_para)[0], (*m.detail_para)[1]};
    out.detail_strength = (*m.detail_para)[2];
  }
  out.depth_bias = static_cast<std::uint32_t>(m.depth_bias.value_or(0));
  out.cast_shadow = m.castshadow.value_or(true);
  for (const auto& l : m.layers) {
    bsd::Layer layer;
    layer.texture_name = l.texture;
    switch (l.role) {
      case mj::MaterialRole::Normal:
        layer.role = bsd::MaterialRole::Normal;
        break;
      case mj::MaterialRole::Orm:
        layer.role = bsd::MaterialRole::Orm;
        break;
      case mj::MaterialRole::Emissive:
        layer.role = bsd::MaterialRole::Emissive;
        break;
      case mj::MaterialRole::Rgba:
        layer.role = bsd::MaterialRole::Rgba;
        break;
      case mj::MaterialRole::DetailNormal:
        layer.role = bsd::MaterialRole::DetailNormal;
        break;
      default:
        layer.role = bsd::MaterialRole::Rgb;
        break;
    }
    out.layers.push_back(std::move(layer));
  }
  if (auto c = check_color(out.color.rgba); !c) return c;
  if (auto c = check_color(out.emissive.rgba); !c) return c;
  assets.materials.insert_or_assign(out.name, std::move(out));
  return {};
}

Result<void> add_hfield(const mj::HField& h, const AssetContext& ctx, bsd::AssetSpecs& assets) {
  std::string key;
  if (h.name) {
    key = *h.name;
  } else if (h.file) {
    const fs::path f(*h.file);
    if (!f.has_filename()) return std::unexpected("invalid file " + *h.file);
    key = kavel_utils::utf8_lossy(f.stem().native());
  }
  bsd::HFieldSource out;
  out.ncol = h.ncol.value_or(0);
  out.nrow = h.nrow.value_or(0);
  out.size = {h.size[0], h.size[1]};
  out.height_scale = h.size[2];
  if (h.file) {
    auto path = resolve_asset_file(*h.file, ctx.mesh_dir, h.info, ctx);
    if (!path) return std::unexpected(std::move(path.error()));
    out.source_type.value = bsd::HFieldSourceType::Path{*path, h.content_type};
  } else {
    if (!h.elevation)
      return std::unexpected("Elevation must be written in .xml, if it's a non-file height field");
    // 64-bit product, and the count checked before any copy: the grid is
    // read straight out of the list.
    const std::uint64_t n = out.nrow * out.ncol;
    if (h.elevation->size() < n)
      return std::unexpected("height field " + key + " has " + std::to_string(h.elevation->size()) +
                             " elevation values, " + std::to_string(out.nrow) + " x " +
                             std::to_string(out.ncol) + " needed " + h.info);
    std::vector<float> heights;
    heights.reserve(n);
    // Rows from the -Y side first: the document lists them from +Y.
    for (std::uint64_t k = 0; k < out.nrow; ++k) {
      const auto row =
          h.elevation->begin() + static_cast<std::ptrdiff_t>((out.nrow - 1 - k) * out.ncol);
      heights.insert(heights.end(), row, row + static_cast<std::ptrdiff_t>(out.ncol));
    }
    out.source_type.value = bsd::HFieldSourceType::Buffer{std::move(heights), key};
  }
  assets.hfields.insert_or_assign(key, std::move(out));
  return {};
}

// Float to unsigned 32-bit: truncated toward zero, saturating, NaN to 0.
std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

// One entry per character (a UTF-8 sequence counts once).
std::vector<bsd::SkyboxLayout> grid_layout(const std::string& text) {
  std::vector<bsd::SkyboxLayout> out;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte of the same character
    switch (c) {
      case 'R':
        out.push_back(bsd::SkyboxLayout::Right);
        break;
      case 'L':
        out.push_back(bsd::SkyboxLayout::Left);
        break;
      case 'U':
        out.push_back(bsd::SkyboxLayout::Up);
        break;
      case 'D':
        out.push_back(bsd::SkyboxLayout::Down);
        break;
      case 'F':
        out.push_back(bsd::SkyboxLayout::Front);
        break;
      case 'B':
        out.push_back(bsd::SkyboxLayout::Back);
        break;
      case '.':
        out.push_back(bsd::SkyboxLayout::Ignore);
        break;
      default:
        out.push_back(bsd::SkyboxLayout::Unsupported);
        break;
    }
  }
  return out;
}

Result<void> add_texture(const mj::Texture& t, const AssetContext& ctx, bsd::AssetSpecs& assets) {
  std::string key;
  if (t.name) {
    key = *t.name;
  } else if (t.file) {
    const fs::path f(*t.file);
    if (!f.has_filename()) return std::unexpected("invalid file " + *t.file);
    key = kavel_utils::utf8_lossy(f.stem().native());
  }
  bsd::Texture out;
  switch (t.type_) {
    case mj::TextureType::Cube:
      KAVEL_WARN("mjcf2kvx::common", "Cube texture is not supported yet");
      return {};
    case mj::TextureType::D2:
      out.type_ = bsd::TextureType::D2;
      break;
    case mj::TextureType::Skybox:
      out.type_ = bsd::TextureType::Skybox;
      break;
    case mj::TextureType::EnvHDR:
      out.type_ = bsd::TextureType::EnvHDR;
      break;
    case mj::TextureType::EnvDiff:
      out.type_ = bsd::TextureType::EnvDiff;
      break;
    case mj::TextureType::EnvSpec:
      out.type_ = bsd::TextureType::EnvSpec;
      break;
    case mj::TextureType::Probe:
      out.type_ = bsd::TextureType::Probe;
      break;
  }
  const bool skybox = t.type_ == mj::TextureType::Skybox;
  const float width = t.width.value_or(0.0f);
  const float height = skybox ? (t.width ? 6.0f * *t.width : 0.0f) : t.height.value_or(0.0f);
  bsd::BuildinAttr attr;
  attr.rgb1 = t.rgb1.value_or(mj::Vec3{0.8f, 0.8f, 0.8f});
  attr.rgb2 = t.rgb2.value_or(mj::Vec3{0.5f, 0.5f, 0.5f});
  attr.markrgb = t.markrgb.value_or(mj::Vec3{1.0f, 1.0f, 1.0f});
  attr.width = width;
  attr.height = height;
  switch (t.mark.value_or(mj::BuiltInMark::None)) {
    case mj::BuiltInMark::None:
      attr.mark = bsd::Mark::None_;
      break;
    case mj::BuiltInMark::Edge:
      attr.mark = bsd::Mark::Edge;
      break;
    case mj::BuiltInMark::Cross:
      attr.mark = bsd::Mark::Cross;
      break;
    case mj::BuiltInMark::Random:
      attr.mark = bsd::Mark::Random;
      break;
  }
  switch (t.builtin.value_or(mj::Builtin::None)) {
    case mj::Builtin::None: {
      if (!t.file) return std::unexpected("texture file should be set when builtin is none");
      auto path = resolve_asset_file(*t.file, ctx.texture_dir, t.info, ctx);
      if (!path) return std::unexpected(std::move(path.error()));
      out.source.value = bsd::TextureSource::File{*path};
      break;
    }
    case mj::Builtin::Gradient:
      out.source.value = bsd::TextureSource::Gradient{attr};
      break;
    case mj::Builtin::Checker:
      out.source.value = bsd::TextureSource::Checker{attr};
      break;
    case mj::Builtin::Flat:
      out.source.value = bsd::TextureSource::Flat{attr};
      break;
    case mj::Builtin::Dynamic:
      out.source.value = bsd::TextureSource::Dynamic{
          bsd::DynamicTextureDesc{saturate_u32(width), saturate_u32(height), t.nchannel.value_or(3),
                                  t.per_instance.value_or(false)}};
      break;
  }
  out.name = key;
  out.color_space =
      t.color_space == mj::ColorSpace::Linear ? bsd::ColorSpace::Linear : bsd::ColorSpace::Srgb;
  out.gen_mipmaps = true;
  out.compress = ctx.compress;
  out.grid_size = t.gridsize;
  if (t.gridlayout) out.grid_layout = grid_layout(*t.gridlayout);
  if (skybox) assets.skybox = key;
  assets.textures.insert_or_assign(key, std::move(out));
  return {};
}

}  // namespace

Result<bsd::AssetSpecs> compile_assets(const std::vector<mj::Asset>& blocks,
                                       const AssetContext& ctx) {
  bsd::AssetSpecs out;
  for (const auto& block : blocks) {
    for (const auto& m : block.meshes)
      if (auto r = add_mesh(m, ctx, out); !r) return std::unexpected(std::move(r.error()));
    for (const auto& t : block.textures)
      if (auto r = add_texture(t, ctx, out); !r) return std::unexpected(std::move(r.error()));
    for (const auto& m : block.materials)
      if (auto r = add_material(m, out); !r) return std::unexpected(std::move(r.error()));
    for (const auto& h : block.hfields)
      if (auto r = add_hfield(h, ctx, out); !r) return std::unexpected(std::move(r.error()));
    for (const auto& g : block.gaussian_clouds) {
      // Splat files are looked for under assetdir.
      auto path = resolve_asset_file(g.file, ctx.splat_dir, g.info, ctx);
      if (!path) return std::unexpected(std::move(path.error()));
      out.gaussian_clouds.insert_or_assign(
          g.name, bsd::GaussianCloudSpec{bsd::GaussianCloudSource{*path, g.content_type}});
    }
    // `model` assets are loaded before the compile (load_model_assets).
  }
  return out;
}

}  // namespace mjcf2kvx

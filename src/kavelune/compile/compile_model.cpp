#include "kavelune/compile/compile_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kavel-utils/text.h"
#include "kavelune-broadphase/compile_plugin.h"
#include "kavelune-collision/compile_plugin.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-hl/compile/fit.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-hl/compile/registry.h"
#include "kavelune-hl/compile/validate.h"
#include "kavelune-hl/kvx2model/convert.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune/assets/hfield.h"
#include "kavelune/assets/mesh_assets.h"
#include "kavelune/load/load_scene.h"

namespace kavelune {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace hl = kavelune_hl;
using hl::CompileError;
using kavelune_core::AnySet;
using kavelune_core::Real;

namespace {

std::expected<void, CompileError> check_scene(const bsd::World& world) {
  if (auto r = hl::validate_timestep(world.simulate_option); !r) return r;
  if (auto r = hl::validate_impedances(world); !r) return r;
  if (auto r = hl::validate_joint_axes(world); !r) return r;
  return hl::validate_inline_hfields(world.assets);
}

std::string dq(std::string_view s) {
  std::string out;
  kavel_utils::append_debug_str(out, s);
  return out;
}

// A joint whose moving subtree has no mass, or no inertia about the joint's
// axis, leaves a zero on the diagonal of the joint-space inertia: the first
// step's factorisation would fail naming nothing. Evaluated at the initial
// positions.
std::expected<void, CompileError> check_joint_inertia(const AnySet& model,
                                                      const hl::Pipelines& pipelines) {
  const auto& scene = model.get<km::LowPhyScene>();
  if (scene.num_dof_vel == 0) return {};
  AnySet world = km::new_world_data(model);
  AnySet workspace;
  kavelune_core::RunContext ctx{model, world, workspace};
  pipelines.inertia.run(ctx);
  const auto& h = world.get<kavelune_core::pipeline::InertiaMatrixBiasForce>().mass_matrix;
  const auto& am = model.get<hl::ApparentModel>();
  auto name_of_dof = [&](std::size_t dof) -> std::string {
    for (const hl::ApparentJoint& j : am.joints) {
      if (j.low_joint == km::kNone) continue;
      const km::SceneJoint& sj = scene.joints.at(j.low_joint);
      if (dof >= sj.dof_vel_index && dof < sj.dof_vel_index + sj.dof_count()) {
        return fmt::format("joint {} of link {}", dq(j.joint.name ? *j.joint.name : "<unnamed>"),
                           dq(am.links.at(j.link).name ? *am.links.at(j.link).name : "<unnamed>"));
      }
    }
    for (const hl::ApparentFloatingBase& fb : am.floating_bases) {
      const km::SceneJoint& sj = scene.joints.at(fb.low_joint);
      if (dof >= sj.dof_vel_index && dof < sj.dof_vel_index + sj.dof_count()) {
        const auto& l = am.links.at(am.bodies.at(fb.body).root_link);
        return fmt::format("free joint of link {}", dq(l.name ? *l.name : "<unnamed>"));
      }
    }
    return fmt::format("dof {}", dof);
  };
  for (const km::Articulation& a : scene.articulations) {
    const std::size_t n = a.ndof;
    for (std::size_t k = 0; k < n; ++k) {
      const Real d = h.at(a.mass_matrix_offset + k * n + k);
      if (d > 0 && std::isfinite(d)) continue;
      return std::unexpected(CompileError::scene(fmt::format(
          "Invalid inertia at {}: the links it moves have no mass or no inertia about its "
          "axis",
          name_of_dof(a.dof_start + k))));
    }
  }
  return {};
}

}  // namespace

km::HField inline_hfield(const std::string& name, const bsd::HFieldSource& source) {
  km::HField h;
  h.name = name;
  h.nrow = source.nrow;
  h.ncol = source.ncol;
  h.cell_size_x = Real(2) * source.size[0] / Real(source.ncol - 1);
  h.cell_size_y = Real(2) * source.size[1] / Real(source.nrow - 1);
  const auto& samples = std::get<bsd::HFieldSourceType::Buffer>(source.source_type.value).hfield;
  const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
  const float divisor = *hi == 0.0f ? 1.0f - *lo : *hi - *lo;
  h.heights.reserve(samples.size());
  Real top = 0;
  for (float s : samples) {
    const Real v = divisor == 0.0f ? 0 : Real((s - *lo) / divisor * source.height_scale);
    h.heights.push_back(v);
    top = std::max(top, v);
  }
  h.local_box = {{-source.size[0], -source.size[1], 0}, {source.size[0], source.size[1], top}};
  return h;
}

std::expected<AnySet, CompileError> compile_model(
    bsd::World world, kavelune_mesh_cooking::CompileProgressSink* progress) {
  if (auto r = check_scene(world); !r) return std::unexpected(std::move(r.error()));

  hl::CompilePluginRegistry registry;
  registry.insert(kavelune_broadphase::kBroadphaseModelBuilder);
  registry.insert(kavelune_collision::kContactModelBuilder);

  bsd::AssetSpecs specs = std::exchange(world.assets, {});
  // Relative asset paths are relative to the scene file; a scene loaded from
  // a file has them resolved already, one built in memory against the
  // working directory.
  auto base_dir = descriptor_base_directory(world);
  if (!base_dir) {
    return std::unexpected(
        CompileError::of(CompileError::Kind::AssetLoading, base_dir.error().text()));
  }
  const std::filesystem::path& base = *base_dir;
  auto loaded = load_mesh_assets(base, specs.meshes, common_compiler::file_asset_reader());
  if (!loaded) {
    return std::unexpected(
        CompileError::of(CompileError::Kind::AssetLoading, loaded.error().text()));
  }
  hl::kvx2model::LoadedAssets assets = std::move(*loaded);
  assets.materials = std::move(specs.materials);
  assets.textures = std::move(specs.textures);
  // Height fields in table order, the model's asset order: buffers as they
  // are, files read (each once) and decoded.
  HFieldTable files;
  for (const auto& [name, source] : specs.hfields) {
    if (std::holds_alternative<bsd::HFieldSourceType::Path>(source.source_type.value)) {
      files.emplace(name, source);
    }
  }
  std::map<std::string, km::HField> from_files;
  if (!files.empty()) {
    auto buffers = read_hfield_files(base, files, common_compiler::file_asset_reader());
    auto compiled = buffers ? compile_hfields(base, files, *buffers)
                            : std::unexpected(std::move(buffers.error()));
    if (!compiled) {
      return std::unexpected(
          CompileError::of(CompileError::Kind::AssetLoading, compiled.error().text()));
    }
    from_files = std::move(*compiled);
  }
  for (const auto& [name, source] : specs.hfields) {
    if (std::holds_alternative<bsd::HFieldSourceType::Buffer>(source.source_type.value)) {
      assets.hfields.items.push_back(inline_hfield(name, source));
    } else {
      assets.hfields.items.push_back(std::move(from_files.at(name)));
    }
  }
  kavelune_mesh_cooking::report_compile_progress(progress, {"compile", 0.0f});

  auto converted = hl::kvx2model::convert(std::move(assets), world, progress);
  if (!converted) return std::unexpected(std::move(converted.error()));
  if (auto r = hl::compute_primitive_shape(world, converted->meshes); !r) {
    return std::unexpected(std::move(r.error()));
  }

  AnySet model = km::build_core_model_set();
  model.insert(std::move(converted->meshes));
  model.insert(std::move(converted->hfields));

  hl::Pipelines pipelines = hl::build_pipelines();
  for (const hl::PluginDescriptor& d : hl::high_level_plugins()) registry.insert(d);
  hl::kvx2model::CookedTables& cooked = converted->cooked;
  hl::CompileContext ctx{std::move(cooked.hulls),
                         std::move(cooked.sdf_octrees),
                         std::move(cooked.artifacts),
                         std::move(cooked.geom_artifacts),
                         model,
                         pipelines,
                         world};
  if (auto r = std::move(registry).build_all(ctx); !r) return std::unexpected(std::move(r.error()));
  if (auto r = hl::validate_keyframes(model, world.actuators.size()); !r) {
    return std::unexpected(std::move(r.error()));
  }
  pipelines.recompile();
  if (auto r = check_joint_inertia(model, pipelines); !r)
    return std::unexpected(std::move(r.error()));
  model.insert(std::move(pipelines));

  kavelune_mesh_cooking::report_compile_progress(progress, {"compile", 1.0f});
  return model;
}

}  // namespace kavelune

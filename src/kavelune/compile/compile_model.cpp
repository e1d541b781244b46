#include "kavelune/compile/compile_model.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "brevant-scene-descriptor/world_checks.h"
#include "kavel-utils/text.h"
#include "kavelune-actuator/builder.h"
#include "kavelune-broadphase/compile_plugin.h"
#include "kavelune-collision/compile_plugin.h"
#include "kavelune-conveyor/lib.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-equality/builder.h"
#include "kavelune-hl/compile/fit.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-hl/compile/registry.h"
#include "kavelune-hl/compile/validate.h"
#include "kavelune-hl/kvx2model/convert.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune-sensors/builder.h"
#include "kavelune-sites/builder.h"
#include "kavelune-tendon/builder.h"
#include "kavelune/assets/hfield.h"
#include "kavelune/assets/mesh_assets.h"
#include "kavelune/compile/model_components.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/plugins/camera.h"
#include "kavelune/plugins/gaussian_splat.h"
#include "kavelune/plugins/gravcomp.h"
#include "kavelune/plugins/lights.h"
#include "kavelune/plugins/pickdrag.h"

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

// The plug-ins the compile registers before anything is converted, in
// registration order; the high-level plug-ins join after the conversion.
struct RuntimeState {
  GaussianCloudCatalogue gaussian_clouds;
};

// A plug-in of the runtime table: a fixed type path and dependency list over
// a build that may read the compile's own state.
class RuntimePlugin final : public hl::CompilePlugin {
 public:
  using Build = std::function<std::expected<void, CompileError>(hl::CompileContext&)>;
  RuntimePlugin(std::string_view path, std::span<const std::string_view> deps, Build build)
      : path_(path), deps_(deps), build_(std::move(build)) {}
  std::string_view type_path() const override { return path_; }
  std::vector<hl::PluginDependency> dependencies() const override {
    std::vector<hl::PluginDependency> out;
    for (std::string_view d : deps_) out.push_back(hl::PluginDependency::on(d));
    return out;
  }
  std::expected<void, CompileError> build(hl::CompileContext& ctx) const override {
    return build_(ctx);
  }

 private:
  std::string_view path_;
  std::span<const std::string_view> deps_;
  Build build_;
};

struct RuntimeRow {
  std::unique_ptr<hl::CompilePlugin> (*make)(RuntimeState& state);
};

constexpr std::string_view kOnLinkTree[] = {hl::plugin_paths::kLinkTree};

std::unique_ptr<hl::CompilePlugin> row(std::string_view path,
                                       std::span<const std::string_view> deps,
                                       RuntimePlugin::Build build) {
  return std::make_unique<RuntimePlugin>(path, deps, std::move(build));
}

// A plug-in of another library declared as a builder type: its type path,
// dependencies and build come from the type itself.
template <class Builder>
class BuilderPlugin final : public hl::CompilePlugin {
 public:
  std::string_view type_path() const override { return Builder::kTypePath; }
  std::vector<hl::PluginDependency> dependencies() const override {
    std::vector<hl::PluginDependency> out;
    for (std::string_view d : Builder::dependencies()) out.push_back(hl::PluginDependency::on(d));
    return out;
  }
  std::expected<void, CompileError> build(hl::CompileContext& ctx) const override {
    return Builder{}.build(ctx);
  }
};

template <class Builder>
std::unique_ptr<hl::CompilePlugin> builder_row(RuntimeState&) {
  return std::make_unique<BuilderPlugin<Builder>>();
}

const RuntimeRow kRuntimeRows[] = {
    {[](RuntimeState& s) {
      return row("kavelune::plugins::gaussian_splat::builder::CompileGaussianSplats", kOnLinkTree,
                 [catalogue = std::move(s.gaussian_clouds)](
                     hl::CompileContext& ctx) -> std::expected<void, CompileError> {
                   build_gaussian_splats(ctx.world, catalogue, ctx.model);
                   return {};
                 });
    }},
    {[](RuntimeState&) { return hl::make_plugin(kavelune_broadphase::kBroadphaseModelBuilder); }},
    {[](RuntimeState&) { return hl::make_plugin(kavelune_collision::kContactModelBuilder); }},
    {[](RuntimeState&) {
      return row("kavelune::plugins::gravcomp::GravityCompensationPlugin", kOnLinkTree,
                 build_gravity_compensation);
    }},
    {[](RuntimeState&) {
      return row("kavelune::plugins::pickdrag::PickDragPlugin", {}, build_pick_drag);
    }},
    {[](RuntimeState&) {
      return row("kavelune::plugins::camera::CompileCameras", kOnLinkTree, build_cameras);
    }},
    {[](RuntimeState&) {
      return row("kavelune::plugins::lights::CompileLights", kOnLinkTree,
                 [](hl::CompileContext& ctx) -> std::expected<void, CompileError> {
                   build_lights(ctx.world, ctx.model);
                   return {};
                 });
    }},
    {&builder_row<kavelune_sites::CompileSites>},
    {&builder_row<kavelune_tendon::TendonModelBuilder>},
    {&builder_row<kavelune_actuator::ActuatorModelBuilder>},
    {&builder_row<kavelune_equality::EqualityConstraintsBuilder>},
    {&builder_row<kavelune_conveyor::ConvyorModelBuilder>},
    {&builder_row<kavelune_sensors::SensorModelBuilder>},
};

}  // namespace

std::expected<AnySet, CompileError> compile_model(
    bsd::World world, const std::filesystem::path& base_dir,
    kavelune_mesh_cooking::CompileProgressSink* progress) {
  if (auto r = bsd::check_gaussian_splat_assets(world); !r) {
    return std::unexpected(CompileError::scene(std::move(r.error())));
  }
  if (auto r = check_scene(world); !r) return std::unexpected(std::move(r.error()));

  hl::CompilePluginRegistry registry;
  for (auto& p : make_runtime_plugins(std::exchange(world.assets.gaussian_clouds, {}))) {
    registry.insert(std::move(p));
  }

  bsd::AssetSpecs specs = std::exchange(world.assets, {});
  // Relative asset paths resolve against `base_dir`: mesh files are read and
  // imported once each, height fields come inline or from their files.
  auto loaded = load_mesh_assets(base_dir, specs.meshes, common_compiler::file_asset_reader());
  if (!loaded) {
    CompileError e = CompileError::of(CompileError::Kind::AssetLoading, loaded.error().text());
    e.location = loaded.error().location;
    return std::unexpected(std::move(e));
  }
  hl::kvx2model::LoadedAssets assets = std::move(*loaded);
  assets.materials = std::move(specs.materials);
  assets.textures = std::move(specs.textures);
  auto hfields = preload_hfield_files(base_dir, specs.hfields);
  if (!hfields) {
    return std::unexpected(
        CompileError::of(CompileError::Kind::AssetLoading, hfields.error().text()));
  }
  for (auto& [name, h] : *hfields) assets.hfields.items.push_back(std::move(h));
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
  model.insert(Visuals{world.visual});
  if (world.source_path) model.insert(FileInfo{*world.source_path});

  kavelune_mesh_cooking::report_compile_progress(progress, {"compile", 1.0f});
  return model;
}

std::expected<AnySet, CompileError> compile_model(
    bsd::World world, kavelune_mesh_cooking::CompileProgressSink* progress) {
  // A scene loaded from a file has its asset paths resolved already; one
  // built in memory resolves against the working directory.
  auto base_dir = descriptor_base_directory(world);
  if (!base_dir) {
    return std::unexpected(
        CompileError::of(CompileError::Kind::AssetLoading, base_dir.error().text()));
  }
  return compile_model(std::move(world), *base_dir, progress);
}

std::vector<std::unique_ptr<hl::CompilePlugin>> make_runtime_plugins(
    GaussianCloudCatalogue gaussian_clouds) {
  RuntimeState state{std::move(gaussian_clouds)};
  std::vector<std::unique_ptr<hl::CompilePlugin>> out;
  for (const RuntimeRow& row : kRuntimeRows) out.push_back(row.make(state));
  return out;
}

}  // namespace kavelune

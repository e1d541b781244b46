// compile_mujoco: the sections of an MJCF model into one World, then the
// world checks; and the load entries that run the document front end first.

#include "mjcf2kvx/compile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "brevant-scene-descriptor/asset_checks.h"
#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/world_checks.h"
#include "brevant-scene-descriptor/world_ops.h"
#include "kavel-log/log.h"
#include "kavel-utils/path/path.h"
#include "mjcf-parser/defaults.h"
#include "mjcf-parser/lists.h"
#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/pre_parse.h"
#include "mjcf2kvx/convert.h"
#include "mjcf2kvx/replicas.h"
#include "mjcf2kvx/sections.h"

namespace mjcf2kvx {

using common_compiler::LoadError;

namespace {

template <class R>
std::optional<R> fold_sections(const std::vector<R>& sections) {
  if (sections.empty()) return std::nullopt;
  return mj::merge_mjcf_sections<R>(std::span<const R>(sections));
}

Result<bsd::SimulateOption> simulate_option(const std::vector<mj::MjcfOption>& options,
                                            std::uint64_t friction_model, bsd::SolverType solver) {
  bsd::SimulateOption out;
  out.timestep = 0.002f;
  out.gravity = std::array<float, 3>{0.0f, 0.0f, -9.81f};
  out.constraint_solver_tolerance = 0.0001f;
  out.friction_model = friction_model;
  out.solver_type = solver;
  const auto merged = fold_sections(options);
  if (!merged) return out;
  const mj::MjcfOption& o = *merged;
  if (o.timestep) out.timestep = static_cast<float>(*o.timestep);
  if (o.gravity) out.gravity = *o.gravity;
  if (o.iterations) out.constraint_solver_iterations = *o.iterations;
  if (o.tolerance) {
    // A negative or NaN tolerance has no square root: refuse it by name.
    if (!(*o.tolerance >= 0.0))
      return std::unexpected("option tolerance must be a non-negative number, got " +
                             std::to_string(*o.tolerance) + " " + o.info);
    out.constraint_solver_tolerance = static_cast<float>(std::sqrt(*o.tolerance));
  }
  if (o.sdf_iterations) out.sdf_iterations = *o.sdf_iterations;
  if (o.sdf_initpoints) out.sdf_initpoints = *o.sdf_initpoints;
  if (o.flag) {
    const mj::Flag& f = *o.flag;
    auto disabled = [](const std::optional<mj::FlagStat>& v) { return v == mj::FlagStat::Disable; };
    out.disable_constraints = disabled(f.constraint);
    out.disable_contacts = disabled(f.contact);
    out.disable_actuators = disabled(f.actuation);
    out.disable_frictionloss = disabled(f.frictionloss);
    out.disable_equality = disabled(f.equality);
    out.disable_limit = disabled(f.limit);
    out.disable_gravity = disabled(f.gravity);
    out.safty_damping_clamp = !disabled(f.refsafe);
    if (f.override_ == mj::FlagStat::Enable) {
      bsd::ForceOverride::Impedance imp;
      if (o.o_solref) imp.spring = spring_from_solref(mj::solref_or_default(o.o_solref));
      if (o.o_solimp) {
        auto v = solimp_or_default(o.o_solimp);
        if (!v) return std::unexpected(std::move(v.error()));
        imp.impedance = *v;
      }
      out.override_contact_force = bsd::ForceOverride{imp};
      if (o.o_friction) out.override_friction = mj::friction_opt(o);
      out.override_contact_margin = o.o_margin.value_or(0.0f);
    }
  }
  return out;
}

Result<std::pair<std::uint64_t, bsd::SolverType>> compile_custom(
    const std::vector<mj::Custom>& customs) {
  std::uint64_t friction_model = 2;
  bsd::SolverType solver = bsd::SolverType::PGS;
  const auto merged = fold_sections(customs);
  if (!merged) return std::pair{friction_model, solver};
  for (const mj::Text& t : merged->text) {
    if (t.name == "solver_type") {
      if (t.data == "pgs") {
        solver = bsd::SolverType::PGS;
      } else if (t.data == "pgs_impr") {
        solver = bsd::SolverType::PGSIMPR;
      } else if (t.data == "newton") {
        solver = bsd::SolverType::Newton;
      } else {
        return std::unexpected("Unknown solver_type `" + t.data +
                               "`: expected pgs, pgs_impr or newton");
      }
    } else if (t.name == "friction_model") {
      std::string_view d = t.data;
      if (!d.empty() && d.front() == '+') d.remove_prefix(1);
      std::uint64_t v = 0;
      const auto r = std::from_chars(d.data(), d.data() + d.size(), v);
      if (d.empty())
        return std::unexpected("friction_model: cannot parse integer from empty string");
      if (r.ec == std::errc::result_out_of_range)
        return std::unexpected("friction_model: number too large to fit in target type");
      if (r.ec != std::errc() || r.ptr != d.data() + d.size())
        return std::unexpected("friction_model: invalid digit found in string");
      if (v > 5) return std::unexpected("Friction model does not allowed more than 5!");
      friction_model = v;
    }
  }
  return std::pair{friction_model, solver};
}

bsd::SceneStatistic statistic(const std::vector<mj::SceneStatistic>& stats) {
  bsd::SceneStatistic out;
  for (const auto& s : stats) {
    if (s.extent) out.extent = std::array<float, 3>{*s.extent, *s.extent, *s.extent};
    if (s.center) out.center = *s.center;
  }
  return out;
}

bsd::Extension extension(const std::vector<mj::Extension>& exts) {
  bsd::Extension out;
  const auto merged = fold_sections(exts);
  if (!merged) return out;
  for (const auto& decl : merged->plugin) {
    bsd::Plugin& p = out.plugins[decl.plugin];
    p.name = decl.plugin;
    for (const auto& inst : decl.instance) {
      bsd::PluginInstance pi;
      pi.name = inst.name;
      for (const auto& c : inst.config) pi.config[c.key] = c.value;
      p.instances.push_back(std::move(pi));
    }
  }
  return out;
}

bsd::CollisionIgnores contact_excludes(const std::vector<mj::Contact>& contacts) {
  bsd::CollisionIgnores out;
  const auto merged = fold_sections(contacts);
  if (!merged) return out;
  for (const auto& e : merged->exclude) out.link_pairs.push_back({e.body1, e.body2});
  return out;
}

// Degrees of freedom of the compiled layout, in keyframe order.
enum class DofKind { Free, Ball, Scalar };
void link_layout(const bsd::Link& l, std::vector<DofKind>& out) {
  for (const auto& j : l.joints)
    out.push_back(j.type_ == bsd::JointType::Ball ? DofKind::Ball : DofKind::Scalar);
  for (const auto& c : l.children) link_layout(c, out);
}

std::string key_name_debug(const mj::Key& k) {
  return k.name ? "Some(\"" + *k.name + "\")" : "None";
}

Result<std::vector<float>> key_numbers(const std::optional<std::string>& text) {
  if (!text) return std::vector<float>{};
  auto v = mj::parse_mjcf_float_list(*text);
  if (!v) return std::unexpected(v.error().to_string());
  return std::move(*v);
}

Result<std::vector<bsd::Keyframe>> compile_keyframes(const std::vector<mj::Keyframe>& sections,
                                                     const bsd::Hierarchy& h, std::size_t num_act) {
  std::vector<DofKind> layout;
  for (const auto& b : h.bodies) {
    if (b.free) layout.push_back(DofKind::Free);
    link_layout(b.link, layout);
  }
  std::size_t npos = 0, nvel = 0;
  for (DofKind k : layout) {
    npos += k == DofKind::Free ? 7 : k == DofKind::Ball ? 4 : 1;
    nvel += k == DofKind::Free ? 6 : k == DofKind::Ball ? 3 : 1;
  }
  std::vector<bsd::Keyframe> out;
  for (const auto& section : sections) {
    for (const mj::Key& key : section.key) {
      auto qpos = key_numbers(key.qpos);
      if (!qpos) return std::unexpected(std::move(qpos.error()));
      auto qvel = key_numbers(key.qvel);
      if (!qvel) return std::unexpected(std::move(qvel.error()));
      auto ctrl = key_numbers(key.ctrl);
      if (!ctrl) return std::unexpected(std::move(ctrl.error()));
      if (key.qpos && qpos->size() != npos)
        return std::unexpected(
            "keyframe:" + key_name_debug(key) + " qpos:" + std::to_string(qpos->size()) +
            " must have same length as " + "num_dof_pos:" + std::to_string(npos) + " " + key.info);
      if (key.qvel && qvel->size() != nvel)
        return std::unexpected(
            "keyframe:" + key_name_debug(key) + " qvel:" + std::to_string(qvel->size()) +
            " must have same length as " + "num_dof_vel:" + std::to_string(nvel) + " " + key.info);
      if (key.ctrl && ctrl->size() != num_act)
        KAVEL_WARN("mjcf2kvx::compile::keyframe",
                   "keyframe:{} ctrl:{} must have same length as "
                   "num_act:{} ",
                   key_name_debug(key), ctrl->size(), num_act);
      // Quaternions from MJCF's (w, x, y, z) to (x, y, z, w).
      std::size_t i = 0;
      for (DofKind k : layout) {
        if (qpos->empty()) break;
        if (k == DofKind::Scalar) {
          i += 1;
          continue;
        }
        if (k == DofKind::Free) i += 3;
        std::rotate(qpos->begin() + static_cast<std::ptrdiff_t>(i),
                    qpos->begin() + static_cast<std::ptrdiff_t>(i + 1),
                    qpos->begin() + static_cast<std::ptrdiff_t>(i + 4));
        i += 4;
      }
      out.push_back(
          bsd::Keyframe{key.name, key.time, std::move(*qpos), std::move(*qvel), std::move(*ctrl)});
    }
  }
  return out;
}

Result<void> validate_compiled_world(const bsd::World& world) {
  if (auto r = bsd::check_duplicate_names(world); !r) return r;
  if (auto r = bsd::validate_asset_specs(world.assets); !r) return r;
  if (auto r = bsd::World::validate_geometry_inertials(world.hierarchy); !r) return r;
  return bsd::check_gaussian_splat_assets(world);
}

Result<bsd::World> compile_model(mj::Mujoco& m, const MjcfCompileSettings& s,
                                 const AssetContext& asset_ctx, const ModelWorlds& models) {
  bsd::World world;
  world.name = m.model.value_or("Mujoco Model");
  auto assets = compile_assets(m.asset, asset_ctx);
  if (!assets) return std::unexpected(std::move(assets.error()));
  world.assets = std::move(*assets);
  ReplicaRegistry registry;
  std::vector<bsd::World> attached;
  auto hierarchy = compile_multibody(m.bodies, s, registry, models, attached);
  if (!hierarchy) return std::unexpected(std::move(hierarchy.error()));
  ActuatorTables tables = joint_tables(*hierarchy);
  auto custom = compile_custom(m.custom);
  if (!custom) return std::unexpected(std::move(custom.error()));
  auto tendons = compile_tendons(m.tendon, s, tables);
  if (!tendons) return std::unexpected(std::move(tendons.error()));
  world.tendon_set.joint_tendons = std::move(*tendons);
  auto actuators = compile_actuators(m.actuator, tables, s);
  if (!actuators) return std::unexpected(std::move(actuators.error()));
  world.actuators = std::move(*actuators);
  auto [visual, free_camera] = compile_visual(m.visual);
  world.visual = std::move(visual);
  world.free_camera = free_camera;
  auto equalities = compile_equalities(m.equality);
  if (!equalities) return std::unexpected(std::move(equalities.error()));
  world.equality_constraint_set = std::move(*equalities);
  world.collision_ignores = contact_excludes(m.contact);
  LidarAssetTable lidar_assets;
  for (const auto& block : m.asset)
    for (const auto& l : block.lidars) lidar_assets.emplace(l.name, &l);
  auto sensors = compile_sensors(m.sensor, lidar_assets);
  if (!sensors) return std::unexpected(std::move(sensors.error()));
  world.sensors = std::move(*sensors);
  world.statistic = statistic(m.statistic);
  auto options = simulate_option(m.options, custom->first, custom->second);
  if (!options) return std::unexpected(std::move(options.error()));
  world.simulate_option = *options;
  auto keys = compile_keyframes(m.keyframe, *hierarchy, world.actuators.size());
  if (!keys) return std::unexpected(std::move(keys.error()));
  world.keyframes = std::move(*keys);
  world.extension = extension(m.extension);
  world.compile_options.shape_fit = s.fitaabb ? bsd::ShapeFit::Aabb : bsd::ShapeFit::InertiaBox;
  world.hierarchy = std::move(*hierarchy);
  // What the attached models bring besides their bodies, after the
  // document's own and before the replicated references are expanded (an
  // attach inside a replicate is copied with it): a clash of names fails
  // the merge's checks. The
  // document's simulation options hold: an attached file never sets them.
  for (bsd::World& rest : attached) {
    rest.simulate_option = {};
    if (auto r = bsd::merge_no_conflict(world, std::move(rest)); !r)
      return std::unexpected(std::move(r.error()));
  }
  if (registry.any_copied()) expand_replicated_references(world, registry);
  if (auto r = validate_compiled_world(world); !r) return std::unexpected(std::move(r.error()));
  return world;
}

}  // namespace

MjcfCompileSettings settings_from_compiler(const std::optional<mj::Compiler>& compiler) {
  MjcfCompileSettings s;
  if (!compiler) return s;
  s.angle = compiler->angle.value_or(mj::Angle::Degree);
  s.auto_limits = compiler->auto_limits.value_or(true);
  s.fitaabb = compiler->fitaabb.value_or(false);
  s.compress = compiler->compress.value_or(false);
  s.euler_seq = compiler->euler_seq.value_or(mj::EulerSeq::XYZ);
  return s;
}

namespace {

// Loads and compiles the file of every `model` asset, in document order, a
// later one of a key replacing an earlier one. A model file is found beside
// the document (never under assetdir); its asset paths are rebased onto the
// directory its `file` names. The document stays on the include stack while
// its models load, so a model chain back to it is a cycle.
std::expected<ModelWorlds, LoadError> load_model_assets(
    const mj::Mujoco& m, const std::optional<std::filesystem::path>& source_path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack& chain) {
  ModelWorlds out;
  common_compiler::IncludeGuard guard;
  bool entered = false;
  for (const mj::Asset& block : m.asset) {
    for (const mj::Model& model : block.models) {
      // A document that an include walk has just entered is on top already.
      if (source_path && !entered && !chain.on_top(*source_path)) {
        auto pushed = chain.push(*source_path);
        if (!pushed) return std::unexpected(LoadError::cycle_include(std::move(pushed.error())));
        guard = std::move(*pushed);
      }
      entered = true;
      std::filesystem::path path = model.file;
      if (source_path && source_path->has_parent_path())
        path = kavel_utils::normalize_path(source_path->parent_path() / path);
      auto world = load_mjcf_file(path, reader, &chain);
      if (!world) return std::unexpected(std::move(world.error()));
      bsd::resolve_asset_paths(world->assets, std::filesystem::path(model.file).parent_path());
      std::string key = model.name ? *model.name : world->name;
      out.insert_or_assign(std::move(key), std::move(*world));
    }
  }
  return out;
}

}  // namespace

std::expected<bsd::World, LoadError> compile_mujoco(
    MjcfDocument document, const std::optional<std::filesystem::path>& source_path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack* stack) {
  // The arguments are formatted only when the level is on.
  KAVEL_DEBUG("mjcf2kvx::compile", "Start compile_mujoco {}", mj::debug_text(document.model));
  const MjcfCompileSettings settings = settings_from_compiler(document.compiler);
  const AssetContext asset_ctx{reader,
                               document.base_dir,
                               document.mesh_dir,
                               document.texture_dir,
                               document.splat_dir,
                               settings.compress};
  common_compiler::IncludeStack own;
  auto models = load_model_assets(document.model, source_path, reader, stack ? *stack : own);
  if (!models) return std::unexpected(std::move(models.error()));
  auto world = compile_model(document.model, settings, asset_ctx, *models);
  if (!world) return std::unexpected(LoadError::compile(std::move(world.error())));
  world->source_path = source_path;
  KAVEL_DEBUG("mjcf2kvx::compile", "Finished compile_mujoco {}", bsd::debug_text(*world));
  return std::move(*world);
}

std::expected<bsd::World, LoadError> load_mjcf_file(const std::filesystem::path& path,
                                                    common_compiler::AssetReader& reader,
                                                    common_compiler::IncludeStack* stack) {
  auto doc = load_mjcf_document(path, reader, stack);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return compile_mujoco(std::move(*doc), path, reader, stack);
}

std::expected<bsd::World, LoadError> load_mjcf_bytes(
    std::string_view bytes, const std::optional<std::filesystem::path>& path,
    common_compiler::AssetReader& reader, common_compiler::IncludeStack* stack) {
  auto doc = load_mjcf_document_from_bytes(bytes, path, reader, stack);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return compile_mujoco(std::move(*doc), path, reader, stack);
}

}  // namespace mjcf2kvx

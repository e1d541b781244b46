// The conversion driver, rigid bodies and link trees, poses and the physics
// scene.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "brevant-scene-descriptor/asset_checks.h"
#include "brevant-scene-descriptor/world_checks.h"
#include "brevant-usd-scene/transform.h"
#include "kavel-utils/fatal.h"
#include "usd2kvx/context.h"
#include "usd2kvx/usd2kvx.h"

namespace usd2kvx {
namespace {

// The four readers of one prim, in order; a prim may yield several records.
struct PrimRecords {
  std::vector<std::pair<std::string, bus::UsdRigidBody>> bodies;
  std::vector<bus::UsdJoint> joints;
  std::vector<UsdMaterialRecord> materials;
  std::vector<bus::UsdGeometry> geoms;
};

Result<PrimRecords> collect_usd_prim_records(const bus::UsdSceneStage& s, UsdDiag& diag) {
  PrimRecords out;
  for (const std::string& path : s.prim_paths) {
    bus::UsdUnsupportedList items;
    auto body = bus::read_usd_rigid_body_api(s, path, items);
    if (!body) return std::unexpected(body.error().text());
    if (*body) out.bodies.emplace_back(path, std::move(**body));
    auto joint = bus::read_usd_joint(s, path, items);
    if (!joint) return std::unexpected(joint.error().text());
    if (*joint) out.joints.push_back(std::move(**joint));
    auto material = bus::as_usd_material_prim(s, path);
    if (!material) return std::unexpected(material.error().text());
    if (*material) {
      auto m = bus::read_usd_mdl_surface(s, **material, items);
      if (!m) return std::unexpected(m.error().text());
      out.materials.push_back(to_usd_material_record(*m));
    }
    auto geom = bus::read_usd_geometry(s, path, items);
    if (!geom) return std::unexpected(geom.error().text());
    if (*geom) out.geoms.push_back(std::move(**geom));
    diag.note_reader_items(items);
  }
  return out;
}

bsd::Inertia usd_link_inertial(const std::optional<bus::UsdMassProperties>& mass) {
  bsd::Inertia out;
  if (!mass) return out;
  if (mass->mass) {
    const float m = static_cast<float>(*mass->mass);
    if (std::isfinite(m) && m > 0) out.mass = m;
  }
  if (mass->center_of_mass) {
    const auto& c = *mass->center_of_mass;
    out.pos = bsd::Vec3f{{float(c[0]), float(c[1]), float(c[2])}};
  }
  if (mass->diagonal_inertia) {
    const auto& d = *mass->diagonal_inertia;
    bsd::Vec3f v{{float(d[0]), float(d[1]), float(d[2])}};
    bool ok = true;
    for (float x : v.c) ok = ok && std::isfinite(x) && x > 0;
    if (ok) {
      out.diag_inertia = v;
      bsd::Quatf q;  // identity
      if (mass->principal_axes) {
        const auto& p = *mass->principal_axes;  // w, x, y, z
        std::array<float, 4> c{float(p[1]), float(p[2]), float(p[3]), float(p[0])};
        const float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
        if (std::isfinite(n) && n > 1.1920929e-7f) {
          for (float& x : c) x /= n;
          q.c = c;
        }
      }
      out.orientation = q;
    }
  }
  return out;
}

bsd::Range joint_range(const std::optional<float>& lo, const std::optional<float>& hi) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  if (lo && hi) {
    if (std::isnan(*lo) || std::isnan(*hi) || *hi < *lo) return {-inf, inf};
    return {*lo, *hi};
  }
  return {lo.value_or(-inf), hi.value_or(inf)};
}

// One link without its children.
Result<bsd::Link> build_usd_link(const bus::UsdSceneStage& s, const UsdConversionContext& cx,
                                 const std::string& path) {
  auto desc = cx.joint_descriptions.find(path);
  std::optional<std::string> parent;
  if (desc != cx.joint_descriptions.end()) parent = desc->second.parent;
  auto pose = usd_prim_relative_pose(s, path, parent);
  if (!pose) return std::unexpected(pose.error());
  auto body = cx.rigid_bodies.find(path);
  if (body == cx.rigid_bodies.end())
    kavel_utils::fatal("rigid body data should exist for every collected link");
  bsd::Link link;
  link.name = path;
  link.local_translation.c = pose->translation;
  link.local_rotation.c = pose->rotation;
  link.inertial = usd_link_inertial(body->second.mass);
  if (auto g = cx.body_geoms.find(path); g != cx.body_geoms.end()) link.geoms = g->second;
  apply_usd_link_body_flags(cx, path, link);
  if (desc != cx.joint_descriptions.end() && desc->second.motion.kind != TreeKind::Fixed) {
    const UsdJointDescription& d = desc->second;
    bsd::Joint j;
    if (d.motion.kind != TreeKind::Spherical) j.name = d.name;
    j.type_ = d.motion.kind == TreeKind::Revolute    ? bsd::JointType::Revolute
              : d.motion.kind == TreeKind::Prismatic ? bsd::JointType::Slide
                                                     : bsd::JointType::Ball;
    for (int i = 0; i < 3; ++i) j.axis.c[i] = d.reversed ? -d.motion.axis[i] : d.motion.axis[i];
    j.pos_limit = joint_range(d.motion.lower_limit, d.motion.upper_limit);
    // The joint turns about the authored anchor, not the child's origin.
    j.pos.c = d.anchor;
    link.joints.push_back(std::move(j));
  }
  return link;
}

}  // namespace

void insert_usd_articulation(UsdConversionContext& cx, bus::UsdArticulationRoot a) {
  std::string key = a.prim_path;
  cx.articulations.insert_or_assign(std::move(key), std::move(a));
}

void add_usd_filtered_pair(UsdConversionContext& cx, const std::string& a, const std::string& b) {
  if (a == b) return;
  cx.filtered_pairs.insert(usd_path_less(a, b) ? std::pair(a, b) : std::pair(b, a));
}

const bus::UsdArticulationRoot* find_usd_link_articulation(const UsdConversionContext& cx,
                                                           std::string path) {
  if (cx.articulations.empty()) return nullptr;
  std::vector<std::string> asked;
  const bus::UsdArticulationRoot* found = nullptr;
  // Bounded by the joint tree's depth: each round moves to the parent body,
  // and the tree walk gave every body at most one parent.
  for (std::size_t rounds = 0; rounds <= cx.joint_descriptions.size(); ++rounds) {
    if (auto known = cx.link_articulations.find(path); known != cx.link_articulations.end()) {
      found = known->second;
      break;
    }
    asked.push_back(path);
    if (auto r = cx.articulation_root_bodies.find(path); r != cx.articulation_root_bodies.end()) {
      if (auto a = cx.articulations.find(r->second); a != cx.articulations.end()) {
        found = &a->second;
        break;
      }
    }
    for (const auto& [root, a] : cx.articulations) {
      const bool covers = path == root || (path.size() > root.size() && path.starts_with(root) &&
                                           (root == "/" || path[root.size()] == '/'));
      if (covers && (!found || root.size() > found->prim_path.size())) found = &a;
    }
    if (found) break;
    auto d = cx.joint_descriptions.find(path);
    if (d == cx.joint_descriptions.end() || !d->second.parent) break;
    path = *d->second.parent;
  }
  for (auto& p : asked) cx.link_articulations.emplace(std::move(p), found);
  return found;
}

Result<void> convert_usd_mass_and_filters(
    std::vector<std::pair<std::string, bus::UsdRigidBody>> bodies, UsdConversionContext& cx,
    UsdDiag& diag) {
  sort_by_path(bodies, [](const auto& b) -> const std::string& { return b.first; });
  for (auto& [path, body] : bodies) {
    if (body.mass && body.mass->density) diag.note(path, UsdNote::Density);
    if (!cx.rigid_body_paths.insert(path))
      return std::unexpected(fmt::format("duplicate rigid body path {}", path));
    if (body.filtered_pairs) {
      for (const auto& t : *body.filtered_pairs) add_usd_filtered_pair(cx, path, t);
    }
    if (body.kinematic_enabled.value_or(false)) cx.kinematic_bodies.insert(path);
    if (body.articulation_root) {
      bus::UsdArticulationRoot root = *body.articulation_root;
      cx.articulation_root_bodies[path] = root.prim_path;
      if (root.filtered_pairs) diag.note(root.prim_path, UsdNote::RootBodyFilteredPairs);
      insert_usd_articulation(cx, std::move(root));
    }
    cx.rigid_bodies.insert_or_assign(path, std::move(body));
  }
  return {};
}

Result<std::vector<bsd::Body>> build_usd_bodies(const bus::UsdSceneStage& s,
                                                const UsdConversionContext& cx) {
  std::vector<std::string> roots;
  for (const auto& p : cx.rigid_body_paths.items) {
    auto d = cx.joint_descriptions.find(p);
    if (d == cx.joint_descriptions.end() || !d->second.parent) roots.push_back(p);
  }
  sort_by_path(roots, [](const std::string& p) -> const std::string& { return p; });
  std::vector<bsd::Body> out;
  for (const auto& root : roots) {
    // Pre-order on an explicit stack (chains may be long), then the links are
    // put together from the leaves up so that children keep their order.
    std::vector<std::string> order;
    std::vector<std::vector<std::size_t>> kids;
    std::vector<std::pair<std::string, std::size_t>> stack{{root, SIZE_MAX}};
    while (!stack.empty()) {
      auto [path, parent] = std::move(stack.back());
      stack.pop_back();
      const std::size_t id = order.size();
      order.push_back(path);
      kids.emplace_back();
      if (parent != SIZE_MAX) kids[parent].push_back(id);
      if (auto c = cx.child_bodies.find(path); c != cx.child_bodies.end()) {
        for (auto it = c->second.rbegin(); it != c->second.rend(); ++it)
          stack.emplace_back(*it, id);
      }
    }
    std::vector<bsd::Link> links(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      auto link = build_usd_link(s, cx, order[i]);
      if (!link) return std::unexpected(link.error());
      links[i] = std::move(*link);
    }
    for (std::size_t i = order.size(); i-- > 0;) {
      for (std::size_t k : kids[i]) links[i].children.push_back(std::move(links[k]));
    }
    bsd::Body body;
    body.link = std::move(links[0]);
    auto d = cx.joint_descriptions.find(root);
    const bool world_jointed = d != cx.joint_descriptions.end() && !d->second.parent;
    if (!world_jointed && !cx.kinematic_bodies.contains(root)) {
      bsd::FreeJoint free;
      if (auto g = cx.generic_joint_bodies.find(root); g != cx.generic_joint_bodies.end())
        free.name = g->second;
      body.free = std::move(free);
    }
    out.push_back(std::move(body));
  }
  return out;
}

void retain_usd_link_filtered_pairs(UsdConversionContext& cx, UsdDiag& diag) {
  decltype(cx.filtered_pairs) kept;
  for (auto& p : cx.filtered_pairs.items) {
    if (cx.rigid_body_paths.contains(p.first) && cx.rigid_body_paths.contains(p.second)) {
      kept.insert(std::move(p));
    } else {
      diag.note(p.first, UsdNote::DroppedFilteredPair);
    }
  }
  cx.filtered_pairs = std::move(kept);
}

void convert_usd_physics_scene(const bus::UsdStageScan& scan, bsd::World& world) {
  if (!scan.physics_scene) return;
  const bus::UsdPhysicsScene& ps = *scan.physics_scene;
  if (ps.time_steps_per_second) {
    const float rate = static_cast<float>(*ps.time_steps_per_second);
    if (std::isfinite(rate) && rate > 0) world.simulate_option.timestep = 1.0f / rate;
  }
  // UsdPhysics spells "earth gravity" as an unauthored or -inf magnitude.
  float magnitude = 9.81f;
  if (ps.gravity_magnitude && *ps.gravity_magnitude != -std::numeric_limits<double>::infinity()) {
    magnitude = static_cast<float>(*ps.gravity_magnitude);
    if (!std::isfinite(magnitude) || magnitude < 0) return;
  }
  std::array<float, 3> dir{};
  if (ps.gravity_direction) {
    for (int i = 0; i < 3; ++i) dir[i] = static_cast<float>((*ps.gravity_direction)[i]);
  }
  const float n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (std::isfinite(n) && n > 1.1920929e-7f) {
    for (float& x : dir) x /= n;
  } else if (scan.up_axis == "X") {
    dir = {-1, 0, 0};
  } else if (scan.up_axis == "Z") {
    dir = {0, 0, -1};
  } else {
    dir = {0, -1, 0};
  }
  world.simulate_option.gravity =
      std::array<float, 3>{magnitude * dir[0], magnitude * dir[1], magnitude * dir[2]};
}

std::expected<UsdConversionResult, std::string> convert_usd_stage(const std::string& source_path) {
  auto stage = bus::open_usd_scene_stage(source_path);
  if (!stage) return std::unexpected(stage.error().text());
  UsdConversionResult result{{}, bus::collect_usd_stage_items(*stage), UsdDiag(source_path)};
  UsdDiag& diag = result.unsupported;
  UsdConversionContext cx;

  bus::UsdUnsupportedList scan_items;
  auto scan = bus::scan_usd_stage_prims(*stage, scan_items);
  if (!scan) return std::unexpected(scan.error().text());
  diag.note_reader_items(scan_items);
  for (auto& a : scan->articulation_roots) {
    if (a.filtered_pairs) diag.note(a.prim_path, UsdNote::ArticulationFilteredPairs);
    insert_usd_articulation(cx, a);
  }
  auto records = collect_usd_prim_records(*stage, diag);
  if (!records) return std::unexpected(records.error());
  if (auto r = convert_usd_mass_and_filters(std::move(records->bodies), cx, diag); !r)
    return std::unexpected(r.error());
  if (auto r = convert_usd_joints(source_path, std::move(records->joints), cx, diag); !r)
    return std::unexpected(r.error());
  if (auto r = convert_usd_materials(std::move(records->materials), cx); !r)
    return std::unexpected(r.error());
  if (auto r = convert_usd_geometry(*stage, std::move(records->geoms), cx, diag); !r)
    return std::unexpected(r.error());
  retain_usd_link_filtered_pairs(cx, diag);

  bsd::World& world = result.world;
  world.actuators = std::move(cx.actuators);
  world.source_path = source_path;
  convert_usd_physics_scene(*scan, world);
  for (auto& [a, b] : cx.filtered_pairs.items) world.collision_ignores.link_pairs.push_back({a, b});
  world.equality_constraint_set.welds = std::move(cx.equality_welds);
  auto bodies = build_usd_bodies(*stage, cx);
  if (!bodies) return std::unexpected(bodies.error());
  world.hierarchy.bodies = std::move(*bodies);
  world.hierarchy.geoms = std::move(cx.world_geoms);
  world.assets = std::move(cx.assets);

  if (auto r = bsd::check_duplicate_names(world); !r) return std::unexpected(r.error());
  if (auto r = bsd::validate_asset_specs(world.assets); !r) return std::unexpected(r.error());
  if (auto r = bsd::World::validate_geometry_inertials(world.hierarchy); !r)
    return std::unexpected(r.error());
  if (auto r = bsd::check_gaussian_splat_assets(world); !r) return std::unexpected(r.error());
  diag.report();
  return result;
}

}  // namespace usd2kvx

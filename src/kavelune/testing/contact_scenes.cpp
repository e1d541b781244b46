#include "kavelune/testing/contact_scenes.h"

#include <cmath>
#include <numbers>
#include <string>

#include "collision/phys-geom/testing/sampled_sdf.h"
#include "kavel-utils/fatal.h"
#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune-hl/pipeline/pipelines.h"

namespace kavelune::testing {

namespace km = kavelune_core::model;
namespace kt = kavelune_core::testing;
using kavelune_core::Vec3;
using Quat = Eigen::Quaternion<Real>;

namespace {

// Body colliders touch the ground only; the ground touches everything.
constexpr km::CollisionMask kGround{1, 0xffffffffu};
constexpr km::CollisionMask kBodyAll{2, 0xffffffffu};
constexpr km::CollisionMask kBodyGroundOnly{2, 1};

struct Scene {
  km::SceneBuilder b;
  const ContactSceneParams& p;
  ContactSceneAssets assets;
  std::vector<kavelune_collision::CookedSdfOctree> sdfs;

  explicit Scene(const ContactSceneParams& params) : p(params) {
    km::PhysMaterial m;
    m.force = p.force;
    m.friction = {p.mu, p.torsional, p.rolling};
    m.dimensionality = p.condim;
    m.force_mixing = 1;
    b.add_material(m);
  }

  void collider(km::Index link, const km::Shape& shape, const Vec3& at, const Quat& q,
                km::CollisionMask mask) {
    km::Collider c;
    c.owner = link;
    c.shape = shape;
    c.mask = mask;
    c.translation = {at.x(), at.y(), at.z()};
    c.rotation = {q.x(), q.y(), q.z(), q.w()};
    c.margin = p.margin;
    c.gap = p.gap;
    b.add_collider(c);
  }
  void ground(const Quat& q = Quat::Identity()) {
    collider(0, km::Shape::plane(), Vec3::Zero(), q, kGround);
  }
  // A square height field on the world link, centred on the origin, its
  // surface the plane z = -x tan(slope) through the samples.
  void terrain(std::uint64_t samples, Real cell, Real slope) {
    km::HField h;
    h.name = "terrain";
    h.nrow = samples;
    h.ncol = samples;
    h.cell_size_x = cell;
    h.cell_size_y = cell;
    const Real half = cell * Real(samples - 1) / 2;
    for (std::uint64_t r = 0; r < samples; ++r) {
      for (std::uint64_t c = 0; c < samples; ++c) {
        h.heights.push_back(-(Real(c) * cell - half) * std::tan(slope));
      }
    }
    const Real drop = half * std::tan(slope);
    h.local_box = {{-half, -half, -drop}, {half, half, drop}};
    assets.hfields.items.push_back(std::move(h));
    collider(0, km::Shape::asset(km::ShapeKind::HField, assets.hfields.items.size() - 1),
             Vec3::Zero(), Quat::Identity(), kGround);
  }
  // The half space z <= 0 inside a 2 m cube centred on the origin, as a
  // signed distance sampled on a depth-2 octree (exact: the corners
  // interpolate a linear field), fixed to the world.
  void sdf_slab() {
    kavelune_collision::CookedSdfOctree o;
    o.bounds = {-1, -1, -1, 1, 1, 1};
    o.shape_box = {-1, -1, -1, 1, 1, 0};
    o.max_depth = 2;
    o.leaves = phys_geom::testing::sampled_leaves({{-1, -1, -1}, {1, 1, 1}}, 2,
                                                  [](float, float, float z) { return z; });
    sdfs.push_back(std::move(o));
    if (!assets.sdf_bounds) assets.sdf_bounds.emplace();
    assets.sdf_bounds->bounds.push_back({{-1, -1, -1}, {1, 1, 0}});
    collider(0, km::Shape::asset(km::ShapeKind::Sdf, sdfs.size() - 1), Vec3::Zero(),
             Quat::Identity(), kGround);
  }
  km::Index box(const Vec3& at, const Vec3& half, Real mass) {
    const km::Index l = kt::add_free_body(b, at, kt::box_inertia(mass, half));
    collider(l, km::Shape::cuboid(half.x(), half.y(), half.z()), Vec3::Zero(), Quat::Identity(),
             kBodyAll);
    return l;
  }
  km::Index sphere(const Vec3& at, Real r, Real mass) {
    km::LinkInertia in;
    const Real i = Real(0.4) * mass * r * r;
    in.mass = mass;
    in.inertia = {i, 0, 0, i, 0, i};
    const km::Index l = kt::add_free_body(b, at, in);
    collider(l, km::Shape::sphere(r), Vec3::Zero(), Quat::Identity(), kBodyAll);
    return l;
  }
};

// The core's humanoid tree with a capsule (or sphere) on every link, feet
// flat on the ground.
void capsule_humanoid(Scene& s) {
  auto& b = s.b;
  const Quat id = Quat::Identity();
  const Quat along_x(Eigen::AngleAxis<Real>(std::numbers::pi_v<Real> / 2, Vec3::UnitY()));
  const Real stand = Real(1.16) + s.p.margin;
  const km::Index torso =
      kt::add_free_body(b, Vec3(0, 0, stand), kt::box_inertia(20, Vec3(0.15, 0.1, 0.25)));
  s.collider(torso, km::Shape::capsule(0.15, 0.12), Vec3::Zero(), id, kBodyGroundOnly);
  const km::Index neck = b.add_link(kt::ball_link(
      torso, Vec3(0, 0, 0.3), kt::box_inertia(4, Vec3(0.1, 0.1, 0.1), Vec3(0, 0, 0.1))));
  s.collider(neck, km::Shape::sphere(0.1), Vec3(0, 0, 0.12), id, kBodyGroundOnly);
  for (Real side : {Real(1), Real(-1)}) {
    const km::Index shoulder =
        b.add_link(kt::ball_link(torso, Vec3(0, side * 0.2, 0.2),
                                 kt::box_inertia(2, Vec3(0.04, 0.04, 0.15), Vec3(0, 0, -0.15))));
    s.collider(shoulder, km::Shape::capsule(0.11, 0.04), Vec3(0, 0, -0.15), id, kBodyGroundOnly);
    const km::Index elbow = b.add_link(
        kt::hinge_link(shoulder, Vec3::UnitY(), Vec3(0, 0, -0.3),
                       kt::box_inertia(1.5, Vec3(0.035, 0.035, 0.13), Vec3(0, 0, -0.13))));
    s.collider(elbow, km::Shape::capsule(0.1, 0.035), Vec3(0, 0, -0.13), id, kBodyGroundOnly);
  }
  for (Real side : {Real(1), Real(-1)}) {
    const km::Index hip =
        b.add_link(kt::ball_link(torso, Vec3(0, side * 0.1, -0.3),
                                 kt::box_inertia(6, Vec3(0.06, 0.06, 0.2), Vec3(0, 0, -0.2))));
    s.collider(hip, km::Shape::capsule(0.15, 0.06), Vec3(0, 0, -0.2), id, kBodyGroundOnly);
    const km::Index knee =
        b.add_link(kt::hinge_link(hip, Vec3::UnitY(), Vec3(0, 0, -0.4),
                                  kt::box_inertia(4, Vec3(0.05, 0.05, 0.2), Vec3(0, 0, -0.2))));
    s.collider(knee, km::Shape::capsule(0.15, 0.05), Vec3(0, 0, -0.2), id, kBodyGroundOnly);
    const km::Index ankle =
        b.add_link(kt::hinge_link(knee, Vec3::UnitY(), Vec3(0, 0, -0.4),
                                  kt::box_inertia(1, Vec3(0.1, 0.04, 0.03), Vec3(0.05, 0, -0.03))));
    s.collider(ankle, km::Shape::capsule(0.07, 0.03), Vec3(0.05, 0, -0.03), along_x,
               kBodyGroundOnly);
  }
}

// Whether a free body of the scene starts tilted by the incline.
bool starts_inclined(std::string_view name) {
  return name == "box_on_incline" || name == "terrain";
}

Quat incline(const ContactSceneParams& p) {
  const Real a = p.incline_deg * std::numbers::pi_v<Real> / 180;
  return Quat(Eigen::AngleAxis<Real>(a, Vec3::UnitY()));
}

void build_named(Scene& s, std::string_view name) {
  const Real lift = s.p.margin - s.p.gap;  // the resting separation
  if (name == "sphere_on_plane" || name == "spinning_sphere") {
    s.ground();
    s.sphere(Vec3(0, 0, Real(0.1) + lift), Real(0.1), 1);
  } else if (name == "box_on_plane") {
    s.ground();
    s.box(Vec3(0, 0, Real(0.1) + lift), Vec3::Constant(0.1), 2);
  } else if (name == "box_on_incline") {
    const Quat q = incline(s.p);
    s.ground(q);
    s.box(q * Vec3(0, 0, Real(0.1) + lift), Vec3::Constant(0.1), 2);
  } else if (name == "box_on_sdf") {
    s.sdf_slab();
    s.box(Vec3(0, 0, Real(0.1) + lift), Vec3::Constant(0.1), 2);
  } else if (name == "terrain") {
    const Quat q = incline(s.p);
    const Real slope = s.p.incline_deg * std::numbers::pi_v<Real> / 180;
    s.terrain(17, Real(0.25), slope);
    // Resting on the surface at x = -1, off the sample grid, on either side
    // of the x axis so the sphere rolls past the box.
    auto on_surface = [&](Real x, Real y, Real height) -> Vec3 {
      return Vec3(x, y, -x * std::tan(slope)) + q * Vec3(0, 0, height + lift);
    };
    s.box(on_surface(Real(-1.05), Real(-0.55), Real(0.1)), Vec3::Constant(0.1), 2);
    s.sphere(on_surface(Real(-1.05), Real(0.55), Real(0.1)), Real(0.1), 1);
  } else if (name == "stack10" || name == "box_on_box") {
    s.ground();
    const int count = name == "stack10" ? 10 : 2;
    for (int i = 0; i < count; ++i) {
      s.box(Vec3(0, 0, Real(0.1) + lift + i * (Real(0.2) + lift)), Vec3::Constant(0.1), 1);
    }
  } else if (name == "capsule_humanoid") {
    s.ground();
    capsule_humanoid(s);
  } else if (name == "falling_stack") {
    s.ground();
    // Each box lands on the one below, a little off its centre and higher
    // up the stack from a little higher up.
    for (int i = 0; i < 5; ++i) {
      const Real side = i % 2 == 0 ? 1 : -1;
      s.box(Vec3(Real(0.01) * side * (i > 0), Real(-0.01) * side * (i > 0),
                 Real(0.2) + Real(0.25) * i),
            Vec3(0.15, 0.1, 0.08), 1);
    }
  } else {
    kavel_utils::fatal("unknown contact scene {}", name);
  }
}

}  // namespace

std::vector<std::string_view> contact_scene_names() {
  return {"sphere_on_plane", "box_on_plane",     "box_on_incline", "box_on_box", "stack10",
          "spinning_sphere", "capsule_humanoid", "falling_stack",  "terrain",    "box_on_sdf"};
}

AnySet make_contact_model(km::BuiltScene built, const km::Options& options,
                          const kavelune_collision::ContactBuildInput& input,
                          ContactSceneAssets assets) {
  kavelune_broadphase::BroadPhaseBuildInput bp;
  const km::LowPhyScene& scene = built.scene;
  for (std::size_t l = 0; l < scene.links.size(); ++l) {
    bp.links.links.push_back({"link" + std::to_string(l),
                              scene.links[l].parent,
                              false,
                              {static_cast<std::uint32_t>(l)}});
  }
  for (const km::Collider& c : scene.colliders) {
    bp.links.collider_link.push_back(
        c.owner_kind == km::OwnerKind::Link ? std::optional<std::uint64_t>(c.owner) : std::nullopt);
  }
  AnySet model = kt::make_model_set(std::move(built), options);
  model.get_mut<km::HFieldAssets>() = std::move(assets.hfields);
  if (assets.sdf_bounds) model.insert(std::move(*assets.sdf_bounds));
  kavelune_hl::Pipelines pipelines = kavelune_hl::build_pipelines();
  kavelune_broadphase::add_broad_phase_stages(pipelines.step, pipelines.forward);
  model.insert(std::move(pipelines));
  if (auto r = kavelune_broadphase::build_broad_phase(model, bp); !r) {
    kavel_utils::fatal("{}", r.error().message);
  }
  if (auto r = kavelune_collision::build_contact_model(model, input); !r) {
    kavel_utils::fatal("{}", r.error().message);
  }
  model.get_mut<kavelune_hl::Pipelines>().recompile();
  return model;
}

AnySet contact_scene(std::string_view name, const ContactSceneParams& params) {
  Scene s(params);
  build_named(s, name);
  s.b.build_articulations();
  s.b.build_dof_link_map();
  km::Options options;
  options.timestep = params.timestep;
  options.solver_kind = params.solver_kind;
  options.max_iterations = params.max_iterations;
  kavelune_collision::ContactBuildInput input;
  input.friction_model = params.friction_model;
  input.sdf_octrees = std::move(s.sdfs);
  return make_contact_model(s.b.finish(), options, input, std::move(s.assets));
}

AnySet contact_scene_world(const AnySet& model, std::string_view name,
                           const ContactSceneParams& params) {
  AnySet world = km::new_world_data(model);
  const auto& scene = model.get<km::LowPhyScene>();
  auto& dofs = world.get_mut<kavelune_core::data::DofKinematics>();
  for (const km::SceneJoint& j : scene.joints) {
    if (j.kind != km::JointKind::R3) continue;
    const Quat q = starts_inclined(name) ? incline(params) : Quat::Identity();
    dofs.dof_pos.at(j.dof_pos_index) = q.x();
    dofs.dof_pos.at(j.dof_pos_index + 1) = q.y();
    dofs.dof_pos.at(j.dof_pos_index + 2) = q.z();
    dofs.dof_pos.at(j.dof_pos_index + 3) = q.w();
    if (name == "spinning_sphere") dofs.dof_vel.at(j.dof_vel_index + 2) = params.spin;
    if (name == "capsule_humanoid") break;  // only the torso's joint is free
  }
  return world;
}

}  // namespace kavelune::testing

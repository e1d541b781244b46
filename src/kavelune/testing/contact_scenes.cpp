#include "kavelune/testing/contact_scenes.h"

#include <cmath>
#include <numbers>
#include <string>

#include "kavel-utils/fatal.h"
#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-sdf-cooking/sdf_octree.h"
#include "kavelune-sdf-cooking/testing/meshes.h"

namespace kavelune::testing {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kmc = kavelune_mesh_cooking;
namespace ht = kavelune_hl::testing;
using kavelune_core::Vec3;
using Quat = Eigen::Quaternion<Real>;

namespace {

// Body colliders touch the ground only; the ground touches everything.
constexpr bsd::CollisionMask kGround{1, 0xffffffffu};
constexpr bsd::CollisionMask kBodyAll{2, 0xffffffffu};
constexpr bsd::CollisionMask kBodyGroundOnly{2, 1};

bsd::Vec3f v(const Vec3& x) {
  return {{float(x.x()), float(x.y()), float(x.z())}};
}
bsd::Quatf q4(const Quat& q) {
  return {{float(q.x()), float(q.y()), float(q.z()), float(q.w())}};
}

bsd::ConstraintForceModel force_model(const km::ForceDesc& f) {
  using F = bsd::ConstraintForceModel;
  const auto& c = f.coeff;
  switch (f.force_type) {
    case km::ForceType::Hard:
      return {F::Hard{float(c[0]), float(c[1])}};
    case km::ForceType::ForceSpring:
      return {F::ForceSpring{{float(c[0]), float(c[1])}}};
    case km::ForceType::AccelerationSpring:
      return {F::AccelerationSpring{{float(c[0]), float(c[1])}}};
    case km::ForceType::ImpedanceSpring:
      break;
  }
  return {F::Impedance{{{float(c[0]), float(c[1])},
                        {float(c[2]), float(c[3]), float(c[4]), float(c[5]), float(c[6])}}}};
}

// Principal moments of a solid box of half extents `he`.
bsd::Vec3f box_moments(Real mass, const Vec3& he) {
  const Vec3 f = 2 * he;
  return v(mass / 12 *
           Vec3(f.y() * f.y() + f.z() * f.z(), f.x() * f.x() + f.z() * f.z(),
                f.x() * f.x() + f.y() * f.y()));
}

struct Scene {
  const ContactSceneParams& p;
  bsd::World world;
  ht::CompileExtras extras;

  explicit Scene(const ContactSceneParams& params) : p(params) {
    world.simulate_option.friction_model = p.friction_model;
    extras.options.timestep = p.timestep;
    extras.options.solver_kind = p.solver_kind;
    extras.options.max_iterations = p.max_iterations;
  }

  bsd::Geometry geom(bsd::ShapeType shape, std::array<float, 3> size, const Vec3& at, const Quat& q,
                     bsd::CollisionMask mask) const {
    bsd::Geometry g;
    g.shape = shape;
    g.size = size;
    g.position = v(at);
    g.orientation = q4(q);
    g.collision_mask = mask;
    g.margin = p.margin;
    g.gap = p.gap;
    g.physics_material.contact_model = force_model(p.force);
    g.physics_material.force_mix = 1;
    g.physics_material.friction = {float(p.mu), float(p.torsional), float(p.rolling)};
    g.physics_material.condim = static_cast<std::uint8_t>(p.condim);
    g.physics_material.density = 0;  // bodies author their inertia
    return g;
  }
  void ground(const Quat& q = Quat::Identity()) {
    world.hierarchy.geoms.push_back(
        geom(bsd::ShapeType::InfinitePlane, {}, Vec3::Zero(), q, kGround));
  }
  // A square height field on the world, centred on the origin, its surface
  // the plane z = -x tan(slope) through the samples.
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
    extras.hfields.items.push_back(std::move(h));
    bsd::Geometry g = geom(bsd::ShapeType::HField, {}, Vec3::Zero(), Quat::Identity(), kGround);
    g.hfield = "terrain";
    world.hierarchy.geoms.push_back(g);
  }
  // A 2 m x 2 m x 1 m block cooked into a signed-distance octree, its top
  // face the plane z = 0, fixed to the world: an SDF geom whose cooked
  // octree reaches the compile through the context's tables.
  void sdf_block() {
    const auto mesh = kavelune_sdf_cooking::testing::box_mesh({-1, -1, -1}, {1, 1, 0});
    auto cooked = kavelune_sdf_cooking::build_sdf_octree(
        {"block", mesh.vertices, std::span<const std::array<std::uint32_t, 3>>(mesh.triangles)});
    if (!cooked) kavel_utils::fatal("{}", cooked.error().message());
    extras.sdf_octrees.push_back(std::move(*cooked));
    extras.artifacts.push_back(
        {kmc::MeshArtifact::Kind::SdfOctree, extras.sdf_octrees.size() - 1, 0});
    extras.geom_artifacts[kmc::GeomCookKey{{}, "block", true}] = {extras.artifacts.size() - 1};
    extras.meshes.sources["block"] = kmc::MeshSourceRecord{};
    bsd::Geometry g = geom(bsd::ShapeType::Sdf, {}, Vec3::Zero(), Quat::Identity(), kGround);
    g.mesh = "block";
    world.hierarchy.geoms.push_back(g);
  }
  bsd::Link link(const std::string& name, const Vec3& at, Real mass, const Vec3& com,
                 const bsd::Vec3f& moments) {
    bsd::Link l;
    l.name = name;
    l.local_translation = v(at);
    l.inertial = {v(com), {}, float(mass), moments};
    return l;
  }
  void free_body(bsd::Link base) {
    bsd::Body b;
    b.link = std::move(base);
    b.free = bsd::FreeJoint{};
    world.hierarchy.bodies.push_back(std::move(b));
  }
  std::string next_name() { return "body" + std::to_string(world.hierarchy.bodies.size()); }
  void box(const Vec3& at, const Vec3& half, Real mass, const Quat& q = Quat::Identity()) {
    bsd::Link l = link(next_name(), at, mass, Vec3::Zero(), box_moments(mass, half));
    l.local_rotation = q4(q);
    l.geoms.push_back(geom(bsd::ShapeType::Box, {float(half.x()), float(half.y()), float(half.z())},
                           Vec3::Zero(), Quat::Identity(), kBodyAll));
    free_body(std::move(l));
  }
  void sphere(const Vec3& at, Real r, Real mass, const Quat& q = Quat::Identity()) {
    const float i = float(0.4 * mass * r * r);
    bsd::Link l = link(next_name(), at, mass, Vec3::Zero(), {{i, i, i}});
    l.local_rotation = q4(q);
    l.geoms.push_back(
        geom(bsd::ShapeType::Sphere, {float(r), 0, 0}, Vec3::Zero(), Quat::Identity(), kBodyAll));
    free_body(std::move(l));
  }
  bsd::Geometry capsule(Real r, Real half_height, const Vec3& at,
                        const Quat& q = Quat::Identity()) const {
    return geom(bsd::ShapeType::Capsule, {float(r), float(half_height), 0}, at, q, kBodyGroundOnly);
  }
};

bsd::Joint joint(bsd::JointType type, const Vec3& axis = Vec3::Zero()) {
  bsd::Joint j;
  j.type_ = type;
  j.axis = v(axis);
  return j;
}

// A 13-link, 27-dof tree of capsules (and a sphere for the head), feet flat
// on the ground.
void capsule_humanoid(Scene& s) {
  const Quat along_x(Eigen::AngleAxis<Real>(std::numbers::pi_v<Real> / 2, Vec3::UnitY()));
  const Real stand = Real(1.16) + s.p.margin;
  auto box_link = [&](const std::string& name, const Vec3& at, Real mass, const Vec3& half,
                      const Vec3& com, bsd::Joint j) {
    bsd::Link l = s.link(name, at, mass, com, box_moments(mass, half));
    l.joints.push_back(j);
    return l;
  };
  bsd::Link torso =
      s.link("torso", Vec3(0, 0, stand), 20, Vec3::Zero(), box_moments(20, Vec3(0.15, 0.1, 0.25)));
  torso.geoms.push_back(s.capsule(0.12, 0.15, Vec3::Zero()));
  bsd::Link neck = box_link("neck", Vec3(0, 0, 0.3), 4, Vec3(0.1, 0.1, 0.1), Vec3(0, 0, 0.1),
                            joint(bsd::JointType::Ball));
  bsd::Geometry head = s.capsule(0.1, 0, Vec3(0, 0, 0.12));
  head.shape = bsd::ShapeType::Sphere;
  neck.geoms.push_back(head);
  torso.children.push_back(neck);
  for (Real side : {Real(1), Real(-1)}) {
    const std::string n = side > 0 ? "_l" : "_r";
    bsd::Link shoulder =
        box_link("shoulder" + n, Vec3(0, side * 0.2, 0.2), 2, Vec3(0.04, 0.04, 0.15),
                 Vec3(0, 0, -0.15), joint(bsd::JointType::Ball));
    shoulder.geoms.push_back(s.capsule(0.04, 0.11, Vec3(0, 0, -0.15)));
    bsd::Link elbow = box_link("elbow" + n, Vec3(0, 0, -0.3), 1.5, Vec3(0.035, 0.035, 0.13),
                               Vec3(0, 0, -0.13), joint(bsd::JointType::Revolute, Vec3::UnitY()));
    elbow.geoms.push_back(s.capsule(0.035, 0.1, Vec3(0, 0, -0.13)));
    shoulder.children.push_back(elbow);
    torso.children.push_back(shoulder);
  }
  for (Real side : {Real(1), Real(-1)}) {
    const std::string n = side > 0 ? "_l" : "_r";
    bsd::Link hip = box_link("hip" + n, Vec3(0, side * 0.1, -0.3), 6, Vec3(0.06, 0.06, 0.2),
                             Vec3(0, 0, -0.2), joint(bsd::JointType::Ball));
    hip.geoms.push_back(s.capsule(0.06, 0.15, Vec3(0, 0, -0.2)));
    bsd::Link knee = box_link("knee" + n, Vec3(0, 0, -0.4), 4, Vec3(0.05, 0.05, 0.2),
                              Vec3(0, 0, -0.2), joint(bsd::JointType::Revolute, Vec3::UnitY()));
    knee.geoms.push_back(s.capsule(0.05, 0.15, Vec3(0, 0, -0.2)));
    bsd::Link ankle =
        box_link("ankle" + n, Vec3(0, 0, -0.4), 1, Vec3(0.1, 0.04, 0.03), Vec3(0.05, 0, -0.03),
                 joint(bsd::JointType::Revolute, Vec3::UnitY()));
    ankle.geoms.push_back(s.capsule(0.03, 0.07, Vec3(0.05, 0, -0.03), along_x));
    knee.children.push_back(ankle);
    hip.children.push_back(knee);
    torso.children.push_back(hip);
  }
  s.free_body(std::move(torso));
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
    s.box(q * Vec3(0, 0, Real(0.1) + lift), Vec3::Constant(0.1), 2, q);
  } else if (name == "box_on_sdf") {
    s.sdf_block();
    s.box(Vec3(0, 0, Real(0.1) + lift), Vec3::Constant(0.1), 2);
  } else if (name == "sphere_on_sdf") {
    s.sdf_block();
    s.sphere(Vec3(0, 0, Real(0.1) + lift), Real(0.1), 1);
  } else if (name == "terrain") {
    const Quat q = incline(s.p);
    const Real slope = s.p.incline_deg * std::numbers::pi_v<Real> / 180;
    s.terrain(17, Real(0.25), slope);
    // Resting on the surface at x = -1, off the sample grid, on either side
    // of the x axis so the sphere rolls past the box.
    auto on_surface = [&](Real x, Real y, Real height) -> Vec3 {
      return Vec3(x, y, -x * std::tan(slope)) + q * Vec3(0, 0, height + lift);
    };
    s.box(on_surface(Real(-1.05), Real(-0.55), Real(0.1)), Vec3::Constant(0.1), 2, q);
    s.sphere(on_surface(Real(-1.05), Real(0.55), Real(0.1)), Real(0.1), 1, q);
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
  return {"sphere_on_plane", "box_on_plane",    "box_on_incline",   "box_on_box",
          "stack10",         "spinning_sphere", "capsule_humanoid", "falling_stack",
          "terrain",         "box_on_sdf",      "sphere_on_sdf"};
}

AnySet make_contact_model(const bsd::World& world, ht::CompileExtras extras,
                          const ht::CompileStep& more) {
  auto model = ht::compile_link_tree(
      world, std::move(extras),
      [&](kavelune_hl::CompileContext& ctx) -> std::expected<void, kavelune_hl::CompileError> {
        kavelune_hl::build_runtime_convex_hull_index(ctx);
        kavelune_hl::build_runtime_sdf_octree_bounds(ctx);
        kavelune_broadphase::add_broad_phase_stages(ctx.pipelines.step, ctx.pipelines.forward);
        if (auto r = kavelune_broadphase::build_broad_phase(ctx.model, ctx.world); !r) {
          return std::unexpected(kavelune_hl::CompileError::scene(r.error().message));
        }
        if (auto r = kavelune_collision::build_contact_model(ctx.model, ctx.world, ctx); !r) {
          return std::unexpected(kavelune_hl::CompileError::scene(r.error().message));
        }
        if (more) return more(ctx);
        return {};
      });
  if (!model) kavel_utils::fatal("{}", model.error().message());
  return std::move(*model);
}

AnySet contact_scene(std::string_view name, const ContactSceneParams& params) {
  Scene s(params);
  build_named(s, name);
  return make_contact_model(s.world, std::move(s.extras));
}

ContactSceneRecords contact_scene_records(std::string_view name, const ContactSceneParams& params) {
  Scene s(params);
  build_named(s, name);
  return {std::move(s.world), std::move(s.extras)};
}

AnySet contact_scene_with(std::string_view name, const ContactSceneParams& params,
                          const std::function<void(bsd::World&)>& edit,
                          const ht::CompileStep& more) {
  Scene s(params);
  build_named(s, name);
  if (edit) edit(s.world);
  return make_contact_model(s.world, std::move(s.extras), more);
}

AnySet contact_scene_world(const AnySet& model, std::string_view name,
                           const ContactSceneParams& params) {
  AnySet world = km::new_world_data(model);
  if (name == "spinning_sphere") {
    const auto& scene = model.get<km::LowPhyScene>();
    auto& dofs = world.get_mut<kavelune_core::data::DofKinematics>();
    for (const km::SceneJoint& j : scene.joints) {
      if (j.kind == km::JointKind::R3) dofs.dof_vel.at(j.dof_vel_index + 2) = params.spin;
    }
  }
  return world;
}

}  // namespace kavelune::testing

// Poses, materials, geometries and the link tree.

#include <cmath>

#include "kavel-utils/text.h"
#include "kavelune-core/algorithm/mass_properties.h"
#include "urdf2kvx/compile.h"

namespace urdf {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

bsd::Vec3f to_f32(const Vec3& v) {
  return bsd::Vec3f{{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])}};
}

bsd::Quatf mul(const bsd::Quatf& a, const bsd::Quatf& b) {
  const float ax = a.c[0], ay = a.c[1], az = a.c[2], aw = a.c[3];
  const float bx = b.c[0], by = b.c[1], bz = b.c[2], bw = b.c[3];
  return bsd::Quatf{{aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz}};
}

bsd::Quatf rpy_rotation(const Vec3& rpy) {
  const float r = static_cast<float>(rpy[0]), p = static_cast<float>(rpy[1]),
              y = static_cast<float>(rpy[2]);
  const bsd::Quatf qx{{std::sin(r / 2), 0.0f, 0.0f, std::cos(r / 2)}};
  const bsd::Quatf qy{{0.0f, std::sin(p / 2), 0.0f, std::cos(p / 2)}};
  const bsd::Quatf qz{{0.0f, 0.0f, std::sin(y / 2), std::cos(y / 2)}};
  return mul(qz, mul(qy, qx));
}

std::string f32_list(std::initializer_list<float> values) {
  std::string out = "[";
  bool first = true;
  for (float v : values) {
    if (!first) out += ", ";
    first = false;
    out += kavel_utils::debug_number(v);
  }
  return out + "]";
}

std::string joint_element(std::string_view tag, const Joint& j) {
  return "<" + std::string(tag) + "> of joint `" + j.name + "`";
}

bsd::Geometry base_geometry(const std::optional<std::string>& name, const Pose& origin,
                            const Geometry& g, bsd::AssetSpecs& assets) {
  bsd::Geometry out;
  out.name = name;
  std::tie(out.position, out.orientation) = urdf_origin_to_pose(origin);
  const auto f = [](double v) { return static_cast<float>(v); };
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Box>) {
          out.shape = bsd::ShapeType::Box;
          out.size = {f(s.size[0] / 2), f(s.size[1] / 2), f(s.size[2] / 2)};
        } else if constexpr (std::is_same_v<S, Cylinder>) {
          out.shape = bsd::ShapeType::Cylinder;
          out.size = {f(s.radius), f(s.length / 2), 0.0f};
        } else if constexpr (std::is_same_v<S, Capsule>) {
          out.shape = bsd::ShapeType::Capsule;
          out.size = {f(s.radius), f(s.length / 2), 0.0f};
        } else if constexpr (std::is_same_v<S, Sphere>) {
          out.shape = bsd::ShapeType::Sphere;
          out.size = {f(s.radius), 0.0f, 0.0f};
        } else {
          out.shape = bsd::ShapeType::Mesh;
          out.size = {0.0f, 0.0f, 0.0f};
          out.mesh = s.filename;
          if (s.scale) out.mesh_scale = to_f32(*s.scale);
          // One asset per file name text, which stays its name after the
          // package URI in its path is resolved.
          if (!assets.meshes.contains(s.filename)) {
            bsd::MeshAsset mesh;
            mesh.source.value = bsd::MeshSource::Path{bsd::Path(s.filename), {}};
            assets.meshes.emplace(s.filename, std::move(mesh));
          }
        }
      },
      g.value);
  return out;
}

std::expected<bsd::Range, UrdfError> checked_range(float lower, float upper, std::string element,
                                                   SourcePos at) {
  if (!(upper >= lower)) {
    return std::unexpected(UrdfError::compile(
        "Range lower bound must be less than or equal to upper bound: " + f32_list({lower, upper}),
        urdf_location(std::move(element), at)));
  }
  return bsd::Range{lower, upper};
}

// The kvx joint of a revolute, continuous, prismatic or spherical joint.
std::expected<bsd::Joint, UrdfError> convert_joint(const Joint& j, LinkTreeState& state) {
  bsd::Joint out;
  out.name = j.name;
  out.type_ = j.type == JointType::Prismatic   ? bsd::JointType::Slide
              : j.type == JointType::Spherical ? bsd::JointType::Ball
                                               : bsd::JointType::Revolute;
  out.axis = to_f32(j.axis.xyz);
  // Position range: a continuous joint and a <limit> of equal zero bounds
  // (what an absent <limit> reads as) are unbounded; equal non-zero bounds
  // lock the joint there.
  const float lower = static_cast<float>(j.limit.lower.value);
  const float upper = static_cast<float>(j.limit.upper.value);
  if (j.type == JointType::Continuous || (lower == 0.0f && upper == 0.0f)) {
    out.pos_limit = {-kInf, kInf};
  } else {
    auto r = checked_range(lower, upper, joint_element("limit", j), j.limit.where);
    if (!r) return std::unexpected(std::move(r.error()));
    out.pos_limit = *r;
  }
  const float effort = static_cast<float>(j.limit.effort.value);
  if (effort == 0.0f) {
    out.actuator_force_limit = bsd::Range{-kInf, kInf};
  } else if (!(effort > 0.0f)) {
    return std::unexpected(
        UrdfError::compile("joint `" + j.name + "` effort must be non-negative, got " +
                               kavel_utils::display_number(j.limit.effort.value),
                           urdf_location(joint_element("limit", j), j.limit.where)));
  } else {
    out.actuator_force_limit = bsd::Range{-effort, effort};
  }
  auto impedance = bsd::Impedance::validated(0.9f, 0.95f, 0.001f, 0.5f, 2.0f);
  out.limit_force.value =
      bsd::ConstraintForceModel::Impedance{bsd::ImpedanceSpring{{2500.0f, 100.0f}, *impedance}};
  out.friction_damping = {100.0f, 0.0f};
  if (j.dynamics) {
    out.friction_loss = static_cast<float>(j.dynamics->friction.value);
    bsd::SpringDamper sd;
    sd.coeff.value = bsd::SpringDampCoeff::StiffnessDamping{
        {0.0f, static_cast<float>(j.dynamics->damping.value)}};
    sd.target_pos = 0.0f;
    out.spring_damper = sd;
  }
  constexpr std::string_view kTarget = "urdf2kvx::convert::joint";
  if (j.limit.velocity.value != 0.0 || std::isnan(j.limit.velocity.value)) {
    state.velocity_limits.insert(j.name);
  }
  if (j.calibration)
    state.warnings.push_back({std::string(kTarget), "joint calibration is not supported yet"});
  if (j.mimic) state.warnings.push_back({std::string(kTarget), "joint mimic is not supported yet"});
  if (j.safety_controller)
    state.warnings.push_back(
        {std::string(kTarget), "joint safety controller is not supported yet"});
  return out;
}

bsd::Inertia convert_inertial(const Inertial& in) {
  bsd::Inertia out;
  if (in.mass.value.value == 0.0) return out;  // NaN counts as given
  using kavelune_core::algorithm::Mat3;
  using Real = kavel_utils::Real;
  const auto f = [](double v) { return static_cast<Real>(static_cast<float>(v)); };
  const Inertia& i = in.inertia;
  Mat3 m;
  m << f(i.ixx), f(i.ixy), f(i.ixz), f(i.ixy), f(i.iyy), f(i.iyz), f(i.ixz), f(i.iyz), f(i.izz);
  const auto axes = kavelune_core::algorithm::principal_inertia_axes(m);
  out.pos = to_f32(in.origin.xyz);
  out.mass = static_cast<float>(in.mass.value.value);
  out.diag_inertia =
      bsd::Vec3f{{static_cast<float>(axes.moments[0]), static_cast<float>(axes.moments[1]),
                  static_cast<float>(axes.moments[2])}};
  const bsd::Quatf q{{static_cast<float>(axes.rotation.x()), static_cast<float>(axes.rotation.y()),
                      static_cast<float>(axes.rotation.z()),
                      static_cast<float>(axes.rotation.w())}};
  out.orientation = mul(rpy_rotation(in.origin.rpy), q);
  return out;
}

// Steps after the children: the parent joint, the shapes and the inertial.
std::expected<bsd::Link, UrdfError> finish_link(Link& link, std::vector<bsd::Link> children,
                                                LinkTreeState& state) {
  bsd::Link out;
  out.name = link.name;
  out.children = std::move(children);
  if (auto it = state.joints_by_child.find(link.name); it != state.joints_by_child.end()) {
    const Joint joint = std::move(it->second);
    state.joints_by_child.erase(it);
    std::tie(out.local_translation, out.local_rotation) = urdf_origin_to_pose(joint.origin);
    switch (joint.type) {
      case JointType::Fixed:
      case JointType::Floating:
        break;
      case JointType::Planar:
        state.warnings.push_back(
            {"urdf2kvx::convert::joint", std::string(urdf_joint_type_name(joint.type)) +
                                             " joint is not supported yet, will be ignored"});
        break;
      default: {
        auto j = convert_joint(joint, state);
        if (!j) return std::unexpected(std::move(j.error()));
        out.joints.push_back(std::move(*j));
      }
    }
  }
  for (const Collision& c : link.collision)
    out.geoms.push_back(convert_urdf_collision(c, state.assets));
  for (std::size_t n = 0; n < link.visual.size(); ++n) {
    Visual& v = link.visual[n];
    if (v.material) {
      if (v.material->name.empty()) v.material->name = link.name + "_material_" + std::to_string(n);
      // The first definition of a name wins.
      if (!state.assets.materials.contains(v.material->name)) {
        if (auto r = convert_urdf_material(*v.material, state.assets); !r) {
          r.error().location =
              urdf_location("<material> of link `" + link.name + "`", v.material->where);
          return std::unexpected(std::move(r.error()));
        }
      }
    }
    out.geoms.push_back(convert_urdf_visual(v, state.assets));
  }
  out.inertial = convert_inertial(link.inertial);
  return out;
}

}  // namespace

std::pair<bsd::Vec3f, bsd::Quatf> urdf_origin_to_pose(const Pose& pose) {
  return {to_f32(pose.xyz), rpy_rotation(pose.rpy)};
}

std::expected<void, UrdfError> convert_urdf_material(const Material& m, bsd::AssetSpecs& assets) {
  if (m.texture) {
    bsd::Texture t;
    t.name = m.texture->filename;
    t.source.value = bsd::TextureSource::File{bsd::Path(m.texture->filename)};
    assets.textures.insert_or_assign(m.texture->filename, std::move(t));
  }
  bsd::Material out;
  out.name = m.name;
  if (m.color) {
    std::array<float, 4> c{};
    for (std::size_t i = 0; i < 4; ++i) c[i] = static_cast<float>(m.color->rgba[i]);
    for (float v : c) {
      if (!(v >= 0.0f && v <= 1.0f)) {
        return std::unexpected(UrdfError::compile(
            "Color must be in the range 0.0..=1.0:" + f32_list({c[0], c[1], c[2], c[3]}),
            urdf_location("<color> of material `" + m.name + "`", m.color->where)));
      }
    }
    out.color.rgba = c;
  } else {
    out.color.rgba = {0.5f, 0.5f, 0.5f, 1.0f};
  }
  if (m.texture) out.texture_name = m.texture->filename;
  assets.materials.insert_or_assign(m.name, std::move(out));
  return {};
}

bsd::Geometry convert_urdf_collision(const Collision& c, bsd::AssetSpecs& assets) {
  bsd::Geometry g = base_geometry(c.name, c.origin, c.geometry, assets);
  g.collision_mask = {1, 1};
  g.visual.group = 3;
  return g;
}

bsd::Geometry convert_urdf_visual(const Visual& v, bsd::AssetSpecs& assets) {
  bsd::Geometry g = base_geometry(v.name, v.origin, v.geometry, assets);
  g.collision_mask = {0, 0};
  g.visual.group = 2;
  if (v.material) g.visual.material = v.material->name;
  // A visual shape is not physical: it adds no mass to its link.
  g.inertial.mass = 0.0f;
  return g;
}

std::expected<bsd::Link, UrdfError> convert_link_tree(Link root, LinkTreeState& state) {
  struct Frame {
    Link link;
    std::vector<Link> children;  // still to convert, in order
    std::size_t next = 0;
    std::vector<bsd::Link> done;
  };
  auto take_children = [&](const std::string& name) {
    std::vector<Link> out;
    if (auto it = state.links_by_parent.find(name); it != state.links_by_parent.end()) {
      out = std::move(it->second);
      state.links_by_parent.erase(it);
    }
    return out;
  };
  const std::string root_name = root.name;
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(root), {}, 0, {}});
  stack.back().children = take_children(stack.back().link.name);
  while (true) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      if (stack.size() > kMaxLinkDepth) {
        return std::unexpected(
            UrdfError::compile("link tree deeper than " + std::to_string(kMaxLinkDepth) +
                                   " levels below link `" + root_name + "`",
                               urdf_location("<link> `" + top.children[top.next].name + "`",
                                             top.children[top.next].where)));
      }
      Link child = std::move(top.children[top.next++]);
      std::vector<Link> grand = take_children(child.name);
      stack.push_back(Frame{std::move(child), std::move(grand), 0, {}});
      continue;
    }
    auto link = finish_link(top.link, std::move(top.done), state);
    if (!link) return link;
    stack.pop_back();
    if (stack.empty()) return link;
    stack.back().done.push_back(std::move(*link));
  }
}

}  // namespace urdf

// Joints into link trees: endpoint checks, articulation roots, collision
// filters, loop-closing welds, the joint graph and its tree walks, and the
// drives and limits that become joint ranges and actuators.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "usd2kvx/context.h"

namespace usd2kvx {
namespace {

using Kind = bus::UsdJointKind::Tag;
constexpr float kDegree = 0.017453292f;
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string joint_type_name(const bus::UsdJointKind& k) {
  switch (k.tag) {
    case Kind::Joint:
      return "PhysicsJoint";
    case Kind::Fixed:
      return "PhysicsFixedJoint";
    case Kind::Revolute:
      return "PhysicsRevoluteJoint";
    case Kind::Prismatic:
      return "PhysicsPrismaticJoint";
    case Kind::Spherical:
      return "PhysicsSphericalJoint";
    case Kind::Distance:
      return "PhysicsDistanceJoint";
    case Kind::Custom:
      break;
  }
  return k.custom;
}

// The drive instance that a joint kind converts ("angular" or "linear").
const char* own_drive(Kind k) {
  return k == Kind::Revolute ? "angular" : k == Kind::Prismatic ? "linear" : nullptr;
}

void check_usd_joint_drives_and_limits(const bus::UsdJoint& j, UsdDiag& diag) {
  const std::string& at = j.prim_path;
  const char* own = own_drive(j.kind.tag);
  for (const auto& d : j.drives) {
    if (!own || d.instance != own) {
      diag.note(at, UsdNote::DriveNotConverted, d.instance);
      const std::pair<const char*, bool> attrs[] = {
          {"type", d.drive_type.has_value()},
          {"maxForce", d.max_force.has_value()},
          {"targetPosition", d.target_position.has_value()},
          {"targetVelocity", d.target_velocity.has_value()},
          {"damping", d.damping.has_value()},
          {"stiffness", d.stiffness.has_value()},
      };
      for (auto [name, authored] : attrs) {
        if (authored)
          diag.format(at, fmt::format("drive:{}:physics:{}", d.instance, name), std::nullopt);
      }
      continue;
    }
    if (d.drive_type && *d.drive_type != "force") {
      diag.note(at, UsdNote::DriveType, d.instance);
      continue;
    }
    auto positive = [](const std::optional<double>& v) { return v && *v > 0 && std::isfinite(*v); };
    if (positive(d.stiffness) && d.target_position && *d.target_position != 0)
      diag.note(at, UsdNote::DriveTargetPosition, d.instance);
    if (positive(d.damping) && d.target_velocity && *d.target_velocity != 0)
      diag.note(at, UsdNote::DriveTargetVelocity, d.instance);
  }
  for (const auto& l : j.limits) {
    diag.note(at, UsdNote::LimitInstance, l.instance);
    if (l.low) diag.format(at, fmt::format("limit:{}:physics:low", l.instance), std::nullopt);
    if (l.high) diag.format(at, fmt::format("limit:{}:physics:high", l.instance), std::nullopt);
  }
}

std::array<float, 4> normalised_wxyz(const std::array<double, 4>& q) {
  std::array<float, 4> f{float(q[0]), float(q[1]), float(q[2]), float(q[3])};
  const float n = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
  for (float& x : f) x /= n;
  return f;
}

UsdJointMotion usd_tree_joint_motion(const bus::UsdJoint& j, TreeKind kind, bool reversed) {
  UsdJointMotion m;
  m.kind = kind;
  if (kind == TreeKind::Spherical) {
    std::optional<float> theta;
    for (const auto& c : {j.cone_angle0_limit, j.cone_angle1_limit}) {
      if (!c || !std::isfinite(*c) || *c < 0 || *c >= 360) continue;
      const float t = static_cast<float>(*c) * kDegree;
      if (!theta || t < *theta) theta = t;
    }
    if (theta) m.lower_limit = -*theta, m.upper_limit = *theta;
    return m;
  }
  const float s = kind == TreeKind::Revolute ? kDegree : 1.0f;
  auto bound = [&](const std::optional<double>& v) -> std::optional<float> {
    if (!v) return std::nullopt;
    const float x = static_cast<float>(*v) * s;
    if (!std::isfinite(x) || std::fabs(x) >= 1e29f) return std::nullopt;
    return x;
  };
  m.lower_limit = bound(j.lower_limit);
  m.upper_limit = bound(j.upper_limit);
  const char* own = own_drive(kind == TreeKind::Revolute ? Kind::Revolute : Kind::Prismatic);
  for (const auto& d : j.drives) {
    if (d.instance != own) continue;
    m.drive_type = d.drive_type;
    if (d.max_force) {
      const float f = static_cast<float>(*d.max_force);
      if (std::isfinite(f) && !(f < 0) && f < 3e38f) m.max_force = f;
    }
    auto finite = [](const std::optional<double>& v) -> std::optional<float> {
      if (!v || !std::isfinite(static_cast<float>(*v))) return std::nullopt;
      return static_cast<float>(*v);
    };
    m.damping = finite(d.damping);
    m.stiffness = finite(d.stiffness);
    break;
  }
  // The axis in the child body's joint frame.
  const auto q = normalised_wxyz(reversed ? j.local_rot0 : j.local_rot1);
  const std::array<float, 4> xyzw{q[1], q[2], q[3], q[0]};
  const auto axis = j.axis.value_or(bus::UsdJointAxis::X);
  std::array<float, 3> v{};
  v[axis == bus::UsdJointAxis::X ? 0 : axis == bus::UsdJointAxis::Y ? 1 : 2] = 1;
  m.axis = quat_rotate(xyzw, v);
  return m;
}

void add_usd_joint_actuator(UsdConversionContext& cx, const UsdJointDescription& d) {
  const UsdJointMotion& m = d.motion;
  const float s = m.kind == TreeKind::Revolute ? kDegree : 1.0f;
  std::optional<bsd::Range> force;
  if (m.max_force) force = bsd::Range{-*m.max_force, *m.max_force};
  const float k = m.stiffness.value_or(0), dmp = m.damping.value_or(0);
  bsd::Actuator a;
  a.name = d.name + "_actuator";
  a.target.value = bsd::ActuatorTarget::Joint{d.name};
  a.forcerange = force;
  a.gear = {1, 0, 0, 0, 0, 0};
  if (!m.drive_type || *m.drive_type == "force") {
    if (k > 0) {
      a.actuator_type.value =
          bsd::ActuatorType::Position{bsd::PositionParam{k / s, dmp / s, bsd::DampingType::Kv, 0}};
      bsd::Range r{-kInf, kInf};
      if (m.lower_limit && m.upper_limit) {
        if (*m.upper_limit >= *m.lower_limit) r = {*m.lower_limit, *m.upper_limit};
      } else if (m.lower_limit) {
        r.lower = *m.lower_limit;
      } else if (m.upper_limit) {
        r.upper = *m.upper_limit;
      }
      if (!(r.lower == -kInf && r.upper == kInf)) a.ctrlrange = r;
    } else if (dmp > 0) {
      a.actuator_type.value = bsd::ActuatorType::Velocity{dmp / s};
    } else {
      a.actuator_type.value = bsd::ActuatorType::Motor{};
      a.ctrlrange = force;
    }
  } else {
    a.actuator_type.value = bsd::ActuatorType::Motor{};
    a.ctrlrange = force;
  }
  cx.actuators.push_back(std::move(a));
}

bsd::EqualityWeld usd_weld(const bus::UsdJoint& j) {
  const bool first0 = j.body0.has_value();
  const std::string& a = first0 ? *j.body0 : *j.body1;
  const std::optional<std::string>& b = first0 ? j.body1 : j.body0;
  const auto& pa = first0 ? j.local_pos0 : j.local_pos1;
  const auto& pb = first0 ? j.local_pos1 : j.local_pos0;
  const auto qa = normalised_wxyz(first0 ? j.local_rot0 : j.local_rot1);
  const auto qb = normalised_wxyz(first0 ? j.local_rot1 : j.local_rot0);
  // qa * conj(qb), real part first in and out.
  const std::array<float, 4> r =
      quat_mul({qa[1], qa[2], qa[3], qa[0]}, quat_conj({qb[1], qb[2], qb[3], qb[0]}));
  bsd::WeldConstraintType::LinkAnchor anchor{
      a, b, bsd::Vec3f{{float(pb[0]), float(pb[1]), float(pb[2])}},
      std::array<float, 7>{float(pa[0]), float(pa[1]), float(pa[2]), r[3], r[0], r[1], r[2]}, 1.0f};
  bsd::EqualityWeld w;
  w.name = j.prim_path;
  w.active = true;
  w.spring =
      bsd::ImpedanceSpring{bsd::StiffnessDamping{2500, 100}, bsd::Impedance{1, 1, 0.001f, 0.5f, 2}};
  w.weld_type.value = std::move(anchor);
  return w;
}

struct Candidate {
  const bus::UsdJoint* joint;
  TreeKind kind;
};

// The endpoint of candidate `c` seen from node `n` ("" is the world).
const std::string& other_end(const Candidate& c, const std::string& n) {
  static const std::string world;
  const std::string& b0 = c.joint->body0 ? *c.joint->body0 : world;
  const std::string& b1 = c.joint->body1 ? *c.joint->body1 : world;
  return b0 == n ? b1 : b0;
}

using Graph = std::unordered_map<std::string, std::vector<std::size_t>>;

Result<void> traverse_usd_joint_tree(const std::string& source, const std::string& root,
                                     const std::vector<Candidate>& cands, const Graph& graph,
                                     std::unordered_set<std::string>& visited,
                                     UsdConversionContext& cx) {
  visited.insert(root);
  std::vector<std::pair<std::string, std::size_t>> stack{{root, SIZE_MAX}};
  while (!stack.empty()) {
    auto [node, entry] = std::move(stack.back());
    stack.pop_back();
    auto edges = graph.find(node);
    if (edges == graph.end()) continue;
    for (std::size_t n : edges->second) {
      if (n == entry) continue;
      const Candidate& c = cands[n];
      const bus::UsdJoint& j = *c.joint;
      const std::string other = other_end(c, node);
      if (!visited.insert(other).second) {
        return std::unexpected(
            fmt::format("{}: joint {} forms a residual non-excluded cycle", source, j.prim_path));
      }
      UsdJointDescription d;
      d.name = j.prim_path;
      if (!node.empty()) d.parent = node;
      d.reversed = j.body0.value_or("") != node;
      const auto& pos = d.reversed ? j.local_pos0 : j.local_pos1;
      d.anchor = {float(pos[0]), float(pos[1]), float(pos[2])};
      if (c.kind != TreeKind::Fixed) {
        d.motion = usd_tree_joint_motion(j, c.kind, d.reversed);
        if (c.kind != TreeKind::Spherical) add_usd_joint_actuator(cx, d);
      }
      cx.joint_descriptions.insert_or_assign(other, std::move(d));
      if (!node.empty()) cx.child_bodies[node].push_back(other);
      stack.emplace_back(other, n);
    }
  }
  return {};
}

}  // namespace

Result<void> convert_usd_joints(const std::string& source, std::vector<bus::UsdJoint> joints,
                                UsdConversionContext& cx, UsdDiag& diag) {
  sort_by_path(joints, [](const bus::UsdJoint& j) -> const std::string& { return j.prim_path; });
  std::vector<Candidate> cands;
  std::unordered_set<std::string> children;
  for (const bus::UsdJoint& j : joints) {
    if (!j.joint_enabled) continue;
    for (const auto* b : {&j.body0, &j.body1}) {
      if (*b && !cx.rigid_body_paths.contains(**b)) {
        return std::unexpected(fmt::format("{}: joint {} target {} is not a collected rigid body",
                                           source, j.prim_path, **b));
      }
    }
    if (!j.body0 && !j.body1)
      return std::unexpected(
          fmt::format("{}: joint {} has world/world endpoints", source, j.prim_path));
    if (j.body0 && j.body1 && *j.body0 == *j.body1) {
      return std::unexpected(
          fmt::format("{}: joint {} has identical endpoints {}", source, j.prim_path, *j.body0));
    }
    if (j.articulation_root) {
      bus::UsdArticulationRoot root = *j.articulation_root;
      root.prim_path = j.prim_path;
      if (root.filtered_pairs) diag.note(j.prim_path, UsdNote::ArticulationFilteredPairs);
      if (j.body0.has_value() != j.body1.has_value()) {
        cx.articulation_root_bodies[j.body0 ? *j.body0 : *j.body1] = j.prim_path;
      } else {
        diag.note(j.prim_path, UsdNote::JointArticulationRoot);
      }
      insert_usd_articulation(cx, std::move(root));
    }
    // UsdPhysics: joint-connected bodies do not collide unless asked.
    if (j.body0 && j.body1 && !j.collision_enabled.value_or(false))
      add_usd_filtered_pair(cx, *j.body0, *j.body1);
    check_usd_joint_drives_and_limits(j, diag);
    if (j.exclude_from_articulation) {
      if (j.kind.tag != Kind::Fixed) {
        return std::unexpected(
            fmt::format("{}: enabled excluded joint {} must be PhysicsFixedJoint, found {}", source,
                        j.prim_path, joint_type_name(j.kind)));
      }
      cx.equality_welds.push_back(usd_weld(j));
      continue;
    }
    switch (j.kind.tag) {
      case Kind::Fixed:
      case Kind::Revolute:
      case Kind::Prismatic:
      case Kind::Spherical: {
        const TreeKind k = j.kind.tag == Kind::Fixed       ? TreeKind::Fixed
                           : j.kind.tag == Kind::Revolute  ? TreeKind::Revolute
                           : j.kind.tag == Kind::Prismatic ? TreeKind::Prismatic
                                                           : TreeKind::Spherical;
        cands.push_back({&j, k});
        if (j.body1) children.insert(*j.body1);
        break;
      }
      case Kind::Joint: {
        const std::string& b = j.body0 && j.body1 ? *j.body1 : j.body0 ? *j.body0 : *j.body1;
        if (cx.rigid_body_paths.contains(b)) cx.generic_joint_bodies[b] = j.prim_path;
        break;
      }
      case Kind::Distance:
      case Kind::Custom:
        diag.note(j.prim_path, UsdNote::UnsupportedJoint, joint_type_name(j.kind));
        break;
    }
  }

  Graph graph;
  graph[""];
  for (const auto& p : cx.rigid_body_paths.items) graph[p];
  for (std::size_t n = 0; n < cands.size(); ++n) {
    graph[cands[n].joint->body0.value_or("")].push_back(n);
    graph[cands[n].joint->body1.value_or("")].push_back(n);
  }
  for (auto& [node, list] : graph) {
    std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
      return usd_path_less(cands[a].joint->prim_path, cands[b].joint->prim_path);
    });
  }

  std::unordered_set<std::string> visited;
  if (!graph[""].empty()) {
    if (auto r = traverse_usd_joint_tree(source, "", cands, graph, visited, cx); !r) return r;
  }
  std::vector<std::string> bodies = cx.rigid_body_paths.items;
  sort_by_path(bodies, [](const std::string& p) -> const std::string& { return p; });
  for (const std::string& b : bodies) {
    if (visited.contains(b)) continue;
    // The component of b, without the world.
    std::vector<std::string> component{b};
    std::unordered_set<std::string> reached{b};
    for (std::size_t i = 0; i < component.size(); ++i) {
      const std::string node = component[i];
      for (std::size_t n : graph[node]) {
        const std::string& o = other_end(cands[n], node);
        if (!o.empty() && reached.insert(o).second) component.push_back(o);
      }
    }
    sort_by_path(component, [](const std::string& p) -> const std::string& { return p; });
    std::vector<const std::string*> roots;
    for (const auto& p : component) {
      if (!children.contains(p)) roots.push_back(&p);
    }
    std::string root = roots.size() == 1 ? *roots[0] : component[0];
    if (roots.size() != 1) diag.note(root, UsdNote::AmbiguousRoot);
    if (auto r = traverse_usd_joint_tree(source, root, cands, graph, visited, cx); !r) return r;
  }
  return {};
}

}  // namespace usd2kvx

// The subtree of one link as a world of its own.

#include <unordered_set>

#include <fmt/format.h>

#include "brevant-scene-descriptor/world_ops.h"

namespace brevant_scene_descriptor {
namespace {

using Names = std::unordered_set<std::string>;

bool has(const Names& set, const std::string& name) {
  return set.contains(name);
}
bool has(const Names& set, const std::optional<std::string>& name) {
  return !name || set.contains(*name);
}

std::size_t dof_pos(const Joint& j) {
  return j.type_ == JointType::Ball ? 4 : 1;
}
std::size_t dof_vel(const Joint& j) {
  return j.type_ == JointType::Ball ? 3 : 1;
}

void count_subtree(const Link& link, std::size_t& pos, std::size_t& vel) {
  for (const Joint& j : link.joints) {
    pos += dof_pos(j);
    vel += dof_vel(j);
  }
  for (const Link& c : link.children) count_subtree(c, pos, vel);
}

// Coordinates of the links met before the first link named `name`, in
// pre-order over all bodies. True once that link is reached.
bool count_before(const Link& link, const std::string& name, std::size_t& pos, std::size_t& vel) {
  if (link.name && *link.name == name) return true;
  for (const Joint& j : link.joints) {
    pos += dof_pos(j);
    vel += dof_vel(j);
  }
  for (const Link& c : link.children) {
    if (count_before(c, name, pos, vel)) return true;
  }
  return false;
}

struct Collected {
  Names links, joints, geoms, meshes, hfields, materials, sites, clouds;
};

void collect(const Link& link, Collected& c) {
  if (link.name) c.links.insert(*link.name);
  for (const Joint& j : link.joints)
    if (j.name) c.joints.insert(*j.name);
  for (const Geometry& g : link.geoms) {
    if (g.name) c.geoms.insert(*g.name);
    if (g.mesh) c.meshes.insert(*g.mesh);
    if (g.hfield) c.hfields.insert(*g.hfield);
    if (g.visual.material) c.materials.insert(*g.visual.material);
  }
  for (const Site& s : link.sites)
    if (s.name) c.sites.insert(*s.name);
  for (const GaussianSplat& s : link.gaussian_splats) c.clouds.insert(s.asset);
  for (const Link& child : link.children) collect(child, c);
}

template <class V>
std::map<std::string, V> filtered(const std::map<std::string, V>& source, const Names& keys) {
  std::map<std::string, V> out;
  for (const auto& [k, v] : source)
    if (keys.contains(k)) out.emplace(k, v);
  return out;
}

template <class T, class P>
std::vector<T> kept(const std::vector<T>& source, P&& pred) {
  std::vector<T> out;
  for (const T& item : source)
    if (pred(item)) out.push_back(item);
  return out;
}

template <class Kind>
bool anchors_in(const Kind& kind, const Collected& c) {
  return std::visit(
      [&](const auto& k) {
        if constexpr (requires { k.link_a; }) {
          return has(c.links, k.link_a) && has(c.links, k.link_b);
        } else {
          return has(c.sites, k.site_a) && has(c.sites, k.site_b);
        }
      },
      kind.value);
}

bool object_in(const ObjectType& o, const Collected& c) {
  return std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ObjectType::Geom>)
          return has(c.geoms, v.value);
        else if constexpr (std::is_same_v<V, ObjectType::Site>)
          return has(c.sites, v.value);
        else
          return has(c.links, v.value);
      },
      o.value);
}

}  // namespace

std::expected<World, std::string> extract_sub_world(const World& source,
                                                    std::string_view link_name) {
  const Link* selected = find_link(source.hierarchy, link_name);
  if (selected == nullptr) {
    return std::unexpected(
        fmt::format("Link '{}' not found in the world {}", link_name, source.name));
  }
  const std::string name(link_name);
  std::size_t pos_offset = 0, vel_offset = 0, pos_count = 0, vel_count = 0;
  for (const Body& b : source.hierarchy.bodies) {
    if (count_before(b.link, name, pos_offset, vel_offset)) break;
  }
  count_subtree(*selected, pos_count, vel_count);

  Collected c;
  collect(*selected, c);

  World out;
  out.name = source.name;
  out.source_path = source.source_path;
  out.assets.meshes = filtered(source.assets.meshes, c.meshes);
  out.assets.materials = filtered(source.assets.materials, c.materials);
  Names textures;
  for (const auto& [k, m] : out.assets.materials) {
    if (m.texture_name) textures.insert(*m.texture_name);
    for (const Layer& l : m.layers)
      if (l.texture_name) textures.insert(*l.texture_name);
  }
  out.assets.textures = filtered(source.assets.textures, textures);
  out.assets.hfields = filtered(source.assets.hfields, c.hfields);
  out.assets.gaussian_clouds = filtered(source.assets.gaussian_clouds, c.clouds);

  out.tendon_set.joint_tendons = kept(source.tendon_set.joint_tendons, [&](const JointTendon& t) {
    for (const JointTendonNode& n : t.joints)
      if (!has(c.joints, n.joint_name)) return false;
    return true;
  });
  Names tendons;
  for (const JointTendon& t : out.tendon_set.joint_tendons)
    if (t.name) tendons.insert(*t.name);

  std::vector<std::size_t> kept_actuators;
  for (std::size_t i = 0; i < source.actuators.size(); ++i) {
    const Actuator& a = source.actuators[i];
    const bool keep = std::visit(
        [&](const auto& t) {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, ActuatorTarget::Tendon>)
            return has(tendons, t.value);
          else if constexpr (std::is_same_v<T, ActuatorTarget::Link>)
            return has(c.links, t.value);
          else
            return has(c.joints, t.value);
        },
        a.target.value);
    if (keep) {
      out.actuators.push_back(a);
      kept_actuators.push_back(i);
    }
  }

  const EqualityConstraintSet& eq = source.equality_constraint_set;
  out.equality_constraint_set.connects =
      kept(eq.connects, [&](const EqualityConnect& e) { return anchors_in(e.connect_type, c); });
  out.equality_constraint_set.welds =
      kept(eq.welds, [&](const EqualityWeld& e) { return anchors_in(e.weld_type, c); });
  out.equality_constraint_set.joints = kept(eq.joints, [&](const EqualityJoint& e) {
    return has(c.joints, e.joint_a) && has(c.joints, e.joint_b);
  });
  out.collision_ignores.link_pairs =
      kept(source.collision_ignores.link_pairs, [&](const std::array<std::string, 2>& p) {
        return has(c.links, p[0]) && has(c.links, p[1]);
      });

  const SensorSet& s = source.sensors;
  out.sensors.subtree =
      kept(s.subtree, [&](const SubtreeSensor& x) { return has(c.links, x.link); });
  out.sensors.frame =
      kept(s.frame, [&](const FrameSensor& x) { return object_in(x.object_type, c); });
  out.sensors.joint = kept(s.joint, [&](const JointSensor& x) { return has(c.joints, x.joint); });
  out.sensors.touch = kept(s.touch, [&](const TouchSensor& x) { return has(c.sites, x.site); });
  out.sensors.contact = kept(s.contact, [&](const ContactSensor& x) {
    return std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          const Names& set = std::is_same_v<M, ContactMatch::GeomPair> ? c.geoms : c.links;
          return has(set, m.value[0]) && has(set, m.value[1]);
        },
        x.match_.value);
  });
  out.sensors.lidar = kept(s.lidar, [&](const LidarSensor& x) { return has(c.sites, x.site); });

  for (const Keyframe& k : source.keyframes) {
    Keyframe cut;
    cut.name = k.name;
    cut.time = k.time;
    if (!k.dof_pos.empty()) {
      if (k.dof_pos.size() < pos_offset + pos_count) {
        return std::unexpected(fmt::format(
            "Keyframe '{}' has {} position values, fewer than the {} the subtree of '{}' needs",
            k.name.value_or("<unnamed>"), k.dof_pos.size(), pos_offset + pos_count, name));
      }
      cut.dof_pos.assign(k.dof_pos.begin() + std::ptrdiff_t(pos_offset),
                         k.dof_pos.begin() + std::ptrdiff_t(pos_offset + pos_count));
    }
    if (!k.dof_vel.empty()) {
      if (k.dof_vel.size() < vel_offset + vel_count) {
        return std::unexpected(fmt::format(
            "Keyframe '{}' has {} velocity values, fewer than the {} the subtree of '{}' needs",
            k.name.value_or("<unnamed>"), k.dof_vel.size(), vel_offset + vel_count, name));
      }
      cut.dof_vel.assign(k.dof_vel.begin() + std::ptrdiff_t(vel_offset),
                         k.dof_vel.begin() + std::ptrdiff_t(vel_offset + vel_count));
    }
    if (!k.ctrl.empty()) {
      for (std::size_t i : kept_actuators) {
        if (i >= k.ctrl.size()) {
          return std::unexpected(fmt::format("Keyframe '{}' has no control value for actuator {}",
                                             k.name.value_or("<unnamed>"), i));
        }
        cut.ctrl.push_back(k.ctrl[i]);
      }
    }
    if (cut.dof_pos.empty() && cut.dof_vel.empty() && cut.ctrl.empty()) continue;
    out.keyframes.push_back(std::move(cut));
  }

  auto hierarchy = subtree_at_link(source.hierarchy, link_name);
  if (!hierarchy) {
    return std::unexpected(
        fmt::format("Link '{}' not found in the world {}", link_name, source.name));
  }
  out.hierarchy = std::move(*hierarchy);
  return out;
}

}  // namespace brevant_scene_descriptor

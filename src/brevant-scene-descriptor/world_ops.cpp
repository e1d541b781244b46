#include "brevant-scene-descriptor/world_ops.h"

#include "brevant-scene-descriptor/asset_checks.h"
#include "brevant-scene-descriptor/merge.h"
#include "brevant-scene-descriptor/world_checks.h"
#include "kavel-utils/fatal.h"

namespace brevant_scene_descriptor {
namespace {

Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return Vec3f{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// v + 2s(u x v) + 2u x (u x v) for q = (u, s).
Vec3f rotate(const Quatf& q, const Vec3f& v) {
  const Vec3f u{{q.x(), q.y(), q.z()}};
  const Vec3f uv = cross(u, v);
  const Vec3f uuv = cross(u, uv);
  Vec3f out;
  for (int k = 0; k < 3; ++k) out[k] = v[k] + 2.0f * q.w() * uv[k] + 2.0f * uuv[k];
  return out;
}

// q (x) r, both stored [x, y, z, w].
Quatf multiply(const Quatf& q, const Quatf& r) {
  return Quatf{{q.w() * r.x() + q.x() * r.w() + q.y() * r.z() - q.z() * r.y(),
                q.w() * r.y() - q.x() * r.z() + q.y() * r.w() + q.z() * r.x(),
                q.w() * r.z() + q.x() * r.y() - q.y() * r.x() + q.z() * r.w(),
                q.w() * r.w() - q.x() * r.x() - q.y() * r.y() - q.z() * r.z()}};
}

void move(const RigidTransform& t, Vec3f& position, Quatf& orientation) {
  position = rotate(t.rotation, position);
  for (int k = 0; k < 3; ++k) position[k] += t.translation[k];
  orientation = multiply(t.rotation, orientation);
}

template <class L>
L* find_in(L& link, std::string_view name) {
  if (link.name && *link.name == name) return &link;
  for (auto& child : link.children) {
    if (L* found = find_in(child, name)) return found;
  }
  return nullptr;
}

template <class T>
void keep(T& target, T&& other) {
  if (!merge(target, std::move(other), MergeMode::KeepExisting)) {
    kavel_utils::fatal("a merge that keeps existing values failed");
  }
}

}  // namespace

std::expected<void, std::string> validate_merged_world(const World& world) {
  if (auto r = check_duplicate_names(world); !r) return r;
  if (auto r = validate_asset_specs(world.assets); !r) return r;
  return World::validate_geometry_inertials(world.hierarchy);
}

std::expected<void, std::string> merge_no_conflict(World& target, World other) {
  keep(target.hierarchy, std::move(other.hierarchy));
  keep(target.assets, std::move(other.assets));
  target.actuators.insert(target.actuators.end(), std::make_move_iterator(other.actuators.begin()),
                          std::make_move_iterator(other.actuators.end()));
  keep(target.equality_constraint_set, std::move(other.equality_constraint_set));
  keep(target.collision_ignores, std::move(other.collision_ignores));
  keep(target.simulate_option, std::move(other.simulate_option));
  keep(target.sensors, std::move(other.sensors));
  keep(target.tendon_set, std::move(other.tendon_set));
  return validate_merged_world(target);
}

void transform_bodies(Hierarchy& h, const RigidTransform& t) {
  for (Body& b : h.bodies) move(t, b.link.local_translation, b.link.local_rotation);
  for (Geometry& g : h.geoms) move(t, g.position, g.orientation);
  for (Light& l : h.lights) {
    // A light has a direction instead of an orientation: it turns with the
    // rotation and is not translated.
    Quatf unused;
    move(t, l.position, unused);
    l.direction = rotate(t.rotation, l.direction);
  }
  for (Camera& c : h.cameras) move(t, c.position, c.orientation);
  for (Site& s : h.sites) move(t, s.position, s.orientation);
  for (GaussianSplat& s : h.gaussian_splats) move(t, s.position, s.orientation);
}

Link* find_link(Hierarchy& h, std::string_view name) {
  for (Body& b : h.bodies) {
    if (Link* l = find_in(b.link, name)) return l;
  }
  return nullptr;
}

const Link* find_link(const Hierarchy& h, std::string_view name) {
  for (const Body& b : h.bodies) {
    if (const Link* l = find_in(b.link, name)) return l;
  }
  return nullptr;
}

std::optional<Hierarchy> subtree_at_link(const Hierarchy& h, std::string_view name) {
  for (const Body& b : h.bodies) {
    if (b.link.name && *b.link.name == name) {
      Hierarchy out;
      out.bodies.push_back(b);
      return out;
    }
    if (const Link* l = find_in(b.link, name)) {
      Hierarchy out;
      Body body;
      body.link = *l;
      out.bodies.push_back(std::move(body));
      return out;
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> attach(AttachRequest& request) {
  if (request.link_name) {
    const std::string link = std::move(*request.link_name);
    request.link_name.reset();
    const World& source = std::holds_alternative<World>(request.world)
                              ? std::get<World>(request.world)
                              : *std::get<const World*>(request.world);
    auto sub = extract_sub_world(source, link);
    if (!sub) return std::unexpected(sub.error());
    request.world = std::move(*sub);
  }
  if (auto* borrowed = std::get_if<const World*>(&request.world)) {
    request.world = World(**borrowed);
  }
  World& world = std::get<World>(request.world);
  if (request.prefix) {
    apply_name_affix(world, AffixMode::Prefix, *request.prefix, false);
    request.prefix.reset();
  }
  if (request.suffix) {
    apply_name_affix(world, AffixMode::Suffix, *request.suffix, false);
    request.suffix.reset();
  }
  if (request.transform) {
    transform_bodies(world.hierarchy, *request.transform);
    request.transform.reset();
  }
  return {};
}

}  // namespace brevant_scene_descriptor

// Prim poses in single precision, nearest listed ancestors and the per-link
// flags of rigid bodies and articulations.
#include <cmath>

#include "brevant-usd-scene/transform.h"
#include "usd2kvx/context.h"

namespace usd2kvx {

std::array<float, 4> quat_mul(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  const float ax = a[0], ay = a[1], az = a[2], aw = a[3];
  const float bx = b[0], by = b[1], bz = b[2], bw = b[3];
  return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
          aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

std::array<float, 4> quat_conj(const std::array<float, 4>& q) {
  return {-q[0], -q[1], -q[2], q[3]};
}

std::array<float, 3> quat_rotate(const std::array<float, 4>& q, const std::array<float, 3>& v) {
  const std::array<float, 3> u{q[0], q[1], q[2]};
  const float w = q[3];
  auto cross = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
  };
  auto t = cross(u, v);
  for (float& x : t) x *= 2;
  const auto ut = cross(u, t);
  return {v[0] + w * t[0] + ut[0], v[1] + w * t[1] + ut[1], v[2] + w * t[2] + ut[2]};
}

Result<UsdPrimPose> usd_prim_world_pose(const bus::UsdSceneStage& s, const std::string& path) {
  auto m = bus::usd_prim_world_transform(s, path);
  if (!m) return std::unexpected(m.error().text());
  auto parts = bus::decompose_usd_transform(*m);
  if (!parts) {
    return std::unexpected("failed to decompose world transform for " + path + ": " +
                           parts.error().text());
  }
  UsdPrimPose out;
  std::array<float, 4> q{float(parts->rotation[1]), float(parts->rotation[2]),
                         float(parts->rotation[3]), float(parts->rotation[0])};
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& x : q) x /= n;
  out.rotation = q;
  for (int i = 0; i < 3; ++i) {
    out.translation[i] = static_cast<float>(parts->translation[i]);
    out.scale[i] = static_cast<float>(parts->scale[i]);
  }
  return out;
}

Result<UsdPrimPose> usd_prim_relative_pose(const bus::UsdSceneStage& s, const std::string& a,
                                           const std::optional<std::string>& b) {
  auto pa = usd_prim_world_pose(s, a);
  if (!pa || !b) return pa;
  auto pb = usd_prim_world_pose(s, *b);
  if (!pb) return pb;
  const auto inv = quat_conj(pb->rotation);
  UsdPrimPose out;
  out.rotation = quat_mul(inv, pa->rotation);
  std::array<float, 3> d{};
  for (int i = 0; i < 3; ++i) d[i] = pa->translation[i] - pb->translation[i];
  out.translation = quat_rotate(inv, d);
  out.scale = pa->scale;
  return out;
}

std::optional<std::string> nearest_listed_usd_ancestor(std::string path,
                                                       const OrderedSet<std::string>& listed) {
  while (true) {
    if (listed.contains(path)) return path;
    if (path.size() <= 1) return std::nullopt;
    const auto cut = path.rfind('/');
    if (cut == std::string::npos) return std::nullopt;
    path.resize(cut == 0 ? 1 : cut);
  }
}

void apply_usd_link_body_flags(const UsdConversionContext& cx, const std::string& path,
                               bsd::Link& link) {
  if (auto b = cx.rigid_bodies.find(path);
      b != cx.rigid_bodies.end() && b->second.disable_gravity.value_or(false)) {
    link.gravcomp = 1.0f;
  }
  const bus::UsdArticulationRoot* p = find_usd_link_articulation(cx, path);
  auto self_collisions_off = [&] {
    return p && p->enabled_self_collisions.has_value() && !*p->enabled_self_collisions;
  };
  auto d = cx.joint_descriptions.find(path);
  if (d != cx.joint_descriptions.end() && d->second.parent) {
    const bus::UsdArticulationRoot* q = find_usd_link_articulation(cx, *d->second.parent);
    if (!p || (q && q->prim_path == p->prim_path)) {
      link.disable_self_collision = false;
    } else {
      link.disable_self_collision = self_collisions_off();
    }
  } else {
    link.disable_self_collision = self_collisions_off();
  }
}

}  // namespace usd2kvx

#include "kavelune-broadphase/scene_adapter.h"

#include "kavel-utils/fatal.h"

namespace kavelune_broadphase {

using kavel_utils::check_index;
namespace km = kavelune_core::model;

SceneTopology topology_from_scene(const km::LowPhyScene& scene) {
  TopologyInput in;
  in.shape_axis = static_cast<int>(scene.shape_axis);
  const std::size_t links = scene.links.size();
  in.link_parent.resize(links);
  in.link_children.resize(links);
  for (std::size_t l = 0; l < links; ++l) {
    const auto& link = scene.links[l];
    in.link_parent[l] = link.parent ? std::uint32_t(*link.parent) : kNoParent;
    if (l > 0 && !link.parent) kavel_utils::fatal("link {} has no parent", l);
    for (km::Index c : link.children) {
      check_index(c, links, "child link");
      in.link_children[l].push_back(std::uint32_t(c));
    }
  }
  in.mocap_count = std::uint32_t(scene.mocaps.size());
  in.colliders.reserve(scene.colliders.size());
  for (const km::Collider& c : scene.colliders) {
    ColliderEntry e;
    if (c.owner_kind == km::OwnerKind::Link) {
      check_index(c.owner, links, "collider link");
      e.node = std::uint32_t(c.owner);
    } else {
      check_index(c.owner, scene.mocaps.size(), "collider mocap");
      e.node = std::uint32_t(links + c.owner);
    }
    e.local_rotation = Quatf(float(c.rotation[3]), float(c.rotation[0]), float(c.rotation[1]),
                             float(c.rotation[2]));
    e.local_position =
        Vec3f(float(c.translation[0]), float(c.translation[1]), float(c.translation[2]));
    e.group = c.mask.group;
    e.collide_with = c.mask.collide_with;
    in.colliders.push_back(e);
  }
  return make_topology(in);
}

std::vector<ColliderShape> shapes_from_scene(const km::LowPhyScene& scene) {
  std::vector<ColliderShape> out;
  out.reserve(scene.colliders.size());
  for (const km::Collider& c : scene.colliders) {
    out.push_back(ColliderShape{c.shape, float(c.margin)});
  }
  return out;
}

}  // namespace kavelune_broadphase

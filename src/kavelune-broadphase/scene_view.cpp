#include "kavelune-broadphase/scene_view.h"

namespace kavelune_broadphase {

namespace {
NodeLists to_lists(const std::vector<std::vector<std::uint32_t>>& per_node) {
  NodeLists out;
  out.offsets.reserve(per_node.size() + 1);
  for (const auto& l : per_node) {
    for (std::uint32_t x : l) out.items.push_back(x);
    out.offsets.push_back(static_cast<std::uint32_t>(out.items.size()));
  }
  return out;
}
}  // namespace

SceneTopology make_topology(const TopologyInput& in) {
  const std::size_t links = in.link_parent.size();
  if (links == 0) kavel_utils::fatal("a scene always holds the world link");
  if (in.link_parent[0] != kNoParent) kavel_utils::fatal("the world link has no parent");
  SceneTopology t;
  t.shape_axis = in.shape_axis;
  t.link_count = static_cast<std::uint32_t>(links);
  t.mocap_count = in.mocap_count;
  const std::size_t nodes = links + in.mocap_count;
  t.parent.assign(nodes, 0);
  std::vector<std::vector<std::uint32_t>> children(nodes), own(nodes);
  for (std::size_t l = 0; l < links; ++l) {
    t.parent[l] = in.link_parent[l];
    if (l > 0) {
      if (in.link_parent[l] >= l) kavel_utils::fatal("link {} is not stored after its parent", l);
      if (in.link_children.empty()) children[in.link_parent[l]].push_back(std::uint32_t(l));
    }
  }
  if (!in.link_children.empty()) {
    for (std::size_t l = 0; l < links; ++l) children[l] = in.link_children.at(l);
  }
  t.parent[0] = kNoParent;
  for (std::uint32_t m = 0; m < in.mocap_count; ++m) {
    t.parent[links + m] = 0;
    children[0].push_back(std::uint32_t(links + m));
  }
  for (std::size_t c = 0; c < in.colliders.size(); ++c) {
    kavel_utils::check_index(in.colliders[c].node, nodes, "collider node");
    own[in.colliders[c].node].push_back(std::uint32_t(c));
  }
  t.children = to_lists(children);
  t.own_colliders = to_lists(own);
  t.colliders = in.colliders;
  return t;
}

}  // namespace kavelune_broadphase

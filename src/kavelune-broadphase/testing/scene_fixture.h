#pragma once
// Small scene builder for the broad-phase tests: links, mocap bodies and
// colliders with explicit world poses, and a runner that steps one search.

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "kavelune-broadphase/model.h"
#include "kavelune-broadphase/search.h"

namespace kavelune_broadphase::testing {

namespace km = kavelune_core::model;

inline NodeTransform transform_of(const Quatf& q, const Vec3f& p) {
  NodeTransform t;
  t.E = q.toRotationMatrix().transpose().cast<kavel_utils::Real>();
  t.r = p.cast<kavel_utils::Real>();
  return t;
}

class SceneBuilder {
 public:
  explicit SceneBuilder(int shape_axis = 2) {
    in_.shape_axis = shape_axis;
    in_.link_parent.push_back(kNoParent);
    link_poses_.push_back(NodeTransform{});
  }

  std::uint32_t add_link(std::uint32_t parent, const Vec3f& pos = Vec3f::Zero(),
                         const Quatf& rot = Quatf::Identity()) {
    in_.link_parent.push_back(parent);
    link_poses_.push_back(transform_of(rot, pos));
    return std::uint32_t(in_.link_parent.size() - 1);
  }
  // Returns the mocap index; its node is link count + index once built.
  std::uint32_t add_mocap(const Vec3f& pos = Vec3f::Zero()) {
    mocap_poses_.push_back(transform_of(Quatf::Identity(), pos));
    return in_.mocap_count++;
  }
  std::uint32_t mocap_node(std::uint32_t m) const {
    return std::uint32_t(in_.link_parent.size()) + m;
  }

  std::uint32_t add(std::uint32_t node, ColliderShape shape, const Vec3f& local_pos = Vec3f::Zero(),
                    const Quatf& local_rot = Quatf::Identity(), std::uint32_t group = 1,
                    std::uint32_t collide_with = 1) {
    ColliderEntry e;
    e.node = node;
    e.local_position = local_pos;
    e.local_rotation = local_rot;
    e.group = group;
    e.collide_with = collide_with;
    in_.colliders.push_back(e);
    shapes_.push_back(shape);
    return std::uint32_t(shapes_.size() - 1);
  }
  std::uint32_t add_box(std::uint32_t node, const Vec3f& half,
                        const Vec3f& local_pos = Vec3f::Zero(), std::uint32_t group = 1,
                        std::uint32_t collide_with = 1) {
    return add(node, ColliderShape{km::Shape::cuboid(half.x(), half.y(), half.z()), 0.0f},
               local_pos, Quatf::Identity(), group, collide_with);
  }
  std::uint32_t add_sphere(std::uint32_t node, float r, const Vec3f& local_pos = Vec3f::Zero()) {
    return add(node, ColliderShape{km::Shape::sphere(r), 0.0f}, local_pos);
  }
  std::uint32_t add_plane(std::uint32_t node, float margin, const Vec3f& local_pos = Vec3f::Zero(),
                          const Quatf& rot = Quatf::Identity()) {
    return add(node, ColliderShape{km::Shape::plane(), margin}, local_pos, rot);
  }

  TopologyInput& input() { return in_; }

  std::vector<NodeTransform> transforms() const {
    std::vector<NodeTransform> t = link_poses_;
    t.insert(t.end(), mocap_poses_.begin(), mocap_poses_.end());
    return t;
  }
  void set_link_pose(std::uint32_t link, const Vec3f& p, const Quatf& q = Quatf::Identity()) {
    link_poses_[link] = transform_of(q, p);
  }

  // The scenes here hold primitives and planes only, so no asset is read.
  BroadPhaseModel build(std::optional<float> margin_override = std::nullopt) const {
    const kavelune_core::AnySet no_assets;
    return make_broad_phase_model(make_topology(in_), shapes_, no_assets, margin_override);
  }

 private:
  TopologyInput in_;
  std::vector<ColliderShape> shapes_;
  std::vector<NodeTransform> link_poses_;
  std::vector<NodeTransform> mocap_poses_;
};

// One world's scratch: what the stage keeps in the step workspace.
struct Runner {
  PairSearchScratch scratch;
  std::vector<WorldBox> boxes;
  std::vector<OrderedPair> pairs;

  std::vector<OrderedPair> run(const BroadPhaseSearch& s, const BroadPhaseModel& m,
                               const std::vector<NodeTransform>& transforms) {
    BroadPhaseContext ctx{m.topology.shape_axis,
                          m.topology,
                          transforms,
                          m.collider_shapes,
                          m.node_local_boxes,
                          m.unbounded_colliders,
                          kavel_utils::object_pool_slot(),
                          scratch,
                          boxes,
                          m.static_colliders,
                          pairs};
    s.run(ctx);
    return pairs;
  }
};

using PairSet = std::set<OrderedPair, OrderedPairLess>;
inline PairSet as_set(const std::vector<OrderedPair>& v) {
  return {v.begin(), v.end()};
}

}  // namespace kavelune_broadphase::testing

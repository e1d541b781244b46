#pragma once
// The narrow phase's work list for one detection pass.
//
// Design note
// -----------
// The contact pipeline clears the batch set, files every candidate pair of
// the broad phase with add_pair, then calls run, which runs one pair task per
// typed list (in a fixed order), then the plug-ins, and passes every finished
// manifold to the pipeline's ManifoldSink. add_pair is the shape-pair table:
// from the two shape kinds it picks the typed list, the stored order of the
// two shapes (the canonical order; a pair submitted the other way round is
// stored with its translation negated and swapped = 1, and its manifold is
// turned back before delivery) and the record.
//
// Sorting pairs by kind lets each task test four pairs at a time with no
// per-pair dispatch. Lists and result slots keep their storage between
// passes; a steady-state pass allocates nothing.
//
// Threading: a batch set is scratch of one detection run; the contact
// pipeline keeps it in a per-thread pool (kavelune-collision's
// ContactDetector) and uses it from one thread at a time, for whichever world
// that thread steps. Nothing in it outlives a run but list capacity. Testers
// keep no state; the shape container is read only.
//
// Pairs that have no contact rule are dropped without a report: two infinite
// planes, and SDF shapes against hulls, planes, ellipsoids or plug-in shapes.

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "collision/phys-collision/pair_lists.h"
#include "collision/phys-collision/pair_results.h"
#include "collision/phys-collision/pair_shape.h"
#include "collision/phys-collision/pair_task.h"
#include "collision/phys-collision/sdf_collision_params.h"
#include "collision/phys-collision/sdf_scratch.h"

namespace phys_collision {

// What add_pair receives: the two shapes as submitted, the translation from
// shape 1's centre to shape 2's (world axes) and both world rotations.
struct PairInput {
  PairShape shape1;
  PairShape shape2;
  Vec3f translation = Vec3f::Zero();
  Quatf rotation1 = Quatf::Identity();
  Quatf rotation2 = Quatf::Identity();
};

class CollisionBatches;

struct PluginPairContext {
  CollisionBatches& batches;
  PairResults& results;
  const PairShape& other;
  ShapeHandle plugin_shape;
  std::uint64_t user_value;
  float margin;
  bool swapped;  // the plug-in shape was the caller's shape 1
};

// A source of sub-pairs (the height field): files its own slots and sub-pairs
// when a pair with one of its shapes is added, and may run work of its own.
class CollisionPlugin {
 public:
  virtual ~CollisionPlugin() = default;
  virtual bool enabled() const = 0;
  virtual std::uint64_t plugin_id() const = 0;
  virtual void clear() = 0;
  virtual void run(const ShapeContainer* container, PairResults& results, ManifoldSink& sink) = 0;
  virtual void add_pair(const PluginPairContext& context, const PairInput& input,
                        const ShapeContainer* container) = 0;
};

// The list and stored order chosen for two shape kinds.
struct PairRoute {
  std::int8_t list = -1;  // -1: no list (the pair is dropped)
  bool shape1_is_a = true;
};
PairRoute route_pair(ShapeKind k1, ShapeKind k2);

class CollisionBatches {
 public:
  CollisionBatches();

  // Files one pair. `user_value` comes back unchanged with the manifold.
  void add_pair(std::uint64_t user_value, const PairInput& input, const ShapeContainer* container,
                float margin);
  // The same from the collider records of the contact pipeline.
  void add_pair(std::uint64_t user_value, const phys_geom::NarrowShape& shape1,
                const phys_geom::NarrowShape& shape2, const Vec3f& translation,
                const Quatf& rotation1, const Quatf& rotation2, const ShapeContainer* container,
                float margin) {
    add_pair(user_value,
             {PairShape::from(shape1), PairShape::from(shape2), translation, rotation1, rotation2},
             container, margin);
  }

  // Runs every pair filed since the last clear: the typed lists in run order,
  // then the plug-ins.
  void run(const ShapeContainer* container, ManifoldSink& sink);

  // Empties every list (storage kept), frees every result slot, clears the
  // plug-ins.
  void clear();

  // Registers a plug-in under its id; a previous one under that id is released.
  void insert_plugin(std::unique_ptr<CollisionPlugin> plugin);

  template <PairList L>
  std::vector<ListRecord<L>>& list() {
    return std::get<static_cast<std::size_t>(L)>(lists_);
  }
  template <PairList L>
  const std::vector<ListRecord<L>>& list() const {
    return std::get<static_cast<std::size_t>(L)>(lists_);
  }
  std::size_t list_len(PairList l) const;

  PairResults& results() { return results_; }
  SdfCollisionParams& sdf_params() { return sdf_params_; }

  // Appends a record built from the two shapes in stored order (used by
  // add_pair and by plug-ins filing their own sub-pairs).
  template <PairList L>
  void file(PairHandle handle, const PairShape& a, const PairShape& b, const Quatf& rot_a,
            const Quatf& rot_b, const Vec3f& translation, float margin, bool swapped);

 private:
  template <std::size_t... I>
  static auto make_lists(std::index_sequence<I...>)
      -> std::tuple<std::vector<ListRecord<static_cast<PairList>(I)>>...>;
  using Lists = decltype(make_lists(std::make_index_sequence<kPairListCount>{}));

  Lists lists_;
  PairResults results_;
  std::unordered_map<std::uint64_t, std::unique_ptr<CollisionPlugin>> plugins_;
  SdfCollisionParams sdf_params_;
  SdfScratch sdf_scratch_;
};

template <PairList L>
void CollisionBatches::file(PairHandle handle, const PairShape& a, const PairShape& b,
                            const Quatf& rot_a, const Quatf& rot_b, const Vec3f& translation,
                            float margin, bool swapped) {
  using Rec = ListRecord<L>;
  Rec r;
  r.a = params_of<typename Rec::ShapeA>(a);
  r.b = params_of<typename Rec::ShapeB>(b);
  if constexpr (Rec::ShapeA::kOriented) r.rotation_a = rot_a;
  if constexpr (Rec::ShapeB::kOriented) r.rotation_b = rot_b;
  r.handle = handle;
  r.translation = translation;
  r.margin = margin;
  r.swapped = swapped ? 1 : 0;
  list<L>().push_back(r);
}

}  // namespace phys_collision

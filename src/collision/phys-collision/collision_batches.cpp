#include "collision/phys-collision/collision_batches.h"

#include "collision/phys-collision/pair_runs.h"
#include "collision/phys-collision/sdf_pair_tester.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

namespace {

template <class P>
constexpr ShapeKind kind_of() {
  if constexpr (std::is_same_v<P, CuboidParams>)
    return ShapeKind::Cuboid;
  else if constexpr (std::is_same_v<P, SphereParams>)
    return ShapeKind::Sphere;
  else if constexpr (std::is_same_v<P, CapsuleParams>)
    return ShapeKind::Capsule;
  else if constexpr (std::is_same_v<P, CylinderParams>)
    return ShapeKind::Cylinder;
  else if constexpr (std::is_same_v<P, ConvexHullParams>)
    return ShapeKind::ConvexHull;
  else if constexpr (std::is_same_v<P, PlaneParams>)
    return ShapeKind::InfinitePlane;
  else if constexpr (std::is_same_v<P, EllipsoidParams>)
    return ShapeKind::Ellipsoid;
  else
    return ShapeKind::Unavailable;  // triangles and SDF sides: not routed by kind
}

using RouteTable = std::array<std::array<PairRoute, kShapeKindCount>, kShapeKindCount>;

// The canonical order follows from the lists: each list of two routable kinds
// claims (A, B) in stored order and (B, A) swapped. The SDF list is routed
// by hand (its second side is any of five kinds).
constexpr RouteTable kRoutes = [] {
  RouteTable t{};
  for (auto& row : t)
    for (auto& r : row) r = PairRoute{-1, true};
  auto claim = [&](int list, ShapeKind a, ShapeKind b) {
    if (a == ShapeKind::Unavailable || b == ShapeKind::Unavailable) return;
    t[static_cast<int>(a)][static_cast<int>(b)] = {static_cast<std::int8_t>(list), true};
    if (a != b)
      t[static_cast<int>(b)][static_cast<int>(a)] = {static_cast<std::int8_t>(list), false};
  };
#define PHYS_COLLISION_CLAIM(id, name, A, B, run) claim(id, kind_of<A>(), kind_of<B>());
  PHYS_COLLISION_PAIR_LISTS(PHYS_COLLISION_CLAIM)
#undef PHYS_COLLISION_CLAIM
  const int sdf = static_cast<int>(ShapeKind::Sdf);
  constexpr auto sdf_list = static_cast<std::int8_t>(PairList::Sdf);
  for (ShapeKind other :
       {ShapeKind::Cuboid, ShapeKind::Sphere, ShapeKind::Capsule, ShapeKind::Cylinder}) {
    t[sdf][static_cast<int>(other)] = {sdf_list, true};
    t[static_cast<int>(other)][sdf] = {sdf_list, false};
  }
  t[sdf][sdf] = {sdf_list, true};
  return t;
}();

template <class P>
constexpr bool kFileable = !std::is_same_v<P, TriangleParams>;

using FileFn = void (*)(CollisionBatches&, PairHandle, const PairShape&, const PairShape&,
                        const Quatf&, const Quatf&, const Vec3f&, float, bool);

template <PairList L>
constexpr FileFn file_fn() {
  using Rec = ListRecord<L>;
  if constexpr (kFileable<typename Rec::ShapeA> && kFileable<typename Rec::ShapeB>) {
    return [](CollisionBatches& b, PairHandle h, const PairShape& sa, const PairShape& sb,
              const Quatf& ra, const Quatf& rb, const Vec3f& t, float m,
              bool sw) { b.file<L>(h, sa, sb, ra, rb, t, m, sw); };
  } else {
    return nullptr;
  }
}

constexpr std::array<FileFn, kPairListCount> kFileFns = {
#define PHYS_COLLISION_FILE_FN(id, name, A, B, run) file_fn<PairList::name>(),
    PHYS_COLLISION_PAIR_LISTS(PHYS_COLLISION_FILE_FN)
#undef PHYS_COLLISION_FILE_FN
};

bool is_sdf_partner(ShapeKind k) {
  return k == ShapeKind::Cuboid || k == ShapeKind::Sphere || k == ShapeKind::Capsule ||
         k == ShapeKind::Cylinder;
}

}  // namespace

PairRoute route_pair(ShapeKind k1, ShapeKind k2) {
  const auto i1 = static_cast<std::size_t>(k1), i2 = static_cast<std::size_t>(k2);
  if (i1 >= kShapeKindCount || i2 >= kShapeKindCount) return {};
  return kRoutes[i1][i2];
}

CollisionBatches::CollisionBatches() {
  std::apply([](auto&... l) { (l.reserve(4), ...); }, lists_);
}

std::size_t CollisionBatches::list_len(PairList l) const {
  std::size_t n = 0;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... v) { ((n = (i++ == static_cast<std::size_t>(l)) ? v.size() : n), ...); },
      lists_);
  return n;
}

void CollisionBatches::add_pair(std::uint64_t user_value, const PairInput& input,
                                const ShapeContainer* container, float margin) {
  const ShapeKind k1 = input.shape1.kind, k2 = input.shape2.kind;
  if (k1 == ShapeKind::Unavailable || k2 == ShapeKind::Unavailable) {
    kavel_utils::fatal("a pair with an unavailable shape reached the narrow phase");
  }
  // SDF shapes meet only spheres, cuboids, capsules, cylinders and SDFs.
  if ((k1 == ShapeKind::Sdf && !(is_sdf_partner(k2) || k2 == ShapeKind::Sdf)) ||
      (k2 == ShapeKind::Sdf && !is_sdf_partner(k1) && k1 != ShapeKind::Sdf)) {
    return;
  }
  if (k1 == ShapeKind::Plugin || k2 == ShapeKind::Plugin) {
    const bool second = k2 == ShapeKind::Plugin;
    const PairShape& plug = second ? input.shape2 : input.shape1;
    const PairShape& other = second ? input.shape1 : input.shape2;
    auto it = plugins_.find(plug.plugin_id);
    if (it == plugins_.end()) kavel_utils::fatal("plugin not found");
    it->second->add_pair({*this, results_, other, plug.shape, user_value, margin, !second}, input,
                         container);
    return;
  }
  const PairRoute route = route_pair(k1, k2);
  if (route.list < 0) return;  // two infinite planes: no contact rule
  const PairHandle handle = results_.insert_convex_pair(user_value);
  const FileFn fn = kFileFns[static_cast<std::size_t>(route.list)];
  if (route.shape1_is_a) {
    fn(*this, handle, input.shape1, input.shape2, input.rotation1, input.rotation2,
       input.translation, margin, false);
  } else {
    fn(*this, handle, input.shape2, input.shape1, input.rotation2, input.rotation1,
       -input.translation, margin, true);
  }
}

void CollisionBatches::run(const ShapeContainer* container, ManifoldSink& sink) {
  for (PairList l : kRunOrder) {
    if (l == PairList::Sdf) continue;
    const auto i = static_cast<std::size_t>(l);
    if (i < detail::kRunSplit)
      detail::kRunFnsFirst[i](*this, container, sink);
    else
      detail::kRunFnsSecond[i - detail::kRunSplit](*this, container, sink);
  }
  sdf_pair_task(list<PairList::Sdf>(), results_, sink, container, sdf_params_, sdf_scratch_);
  for (auto& [id, plugin] : plugins_) plugin->run(container, results_, sink);
}

void CollisionBatches::clear() {
  std::apply([](auto&... l) { (l.clear(), ...); }, lists_);
  results_.clear();
  for (auto& [id, plugin] : plugins_) plugin->clear();
}

void CollisionBatches::insert_plugin(std::unique_ptr<CollisionPlugin> plugin) {
  const std::uint64_t id = plugin->plugin_id();
  plugins_[id] = std::move(plugin);
}

}  // namespace phys_collision

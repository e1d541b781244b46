#include "brevant-scene-descriptor/include_merge.h"

#include <fmt/format.h>

#include "brevant-scene-descriptor/world_ops.h"
#include "kavel-utils/fatal.h"

namespace brevant_scene_descriptor {
namespace {

// An asset that arrives under a key the target already holds is dropped by
// the merge. That is harmless when both records are the same (one file
// included along two paths that meet); when they differ, a model would
// silently take another model's asset, so it is refused.
template <class V>
std::expected<void, std::string> same_where_shared(const std::map<std::string, V>& incoming,
                                                   const std::map<std::string, V>& target) {
  for (const auto& [key, value] : incoming) {
    auto it = target.find(key);
    if (it != target.end() && !(it->second == value)) {
      return std::unexpected(
          fmt::format("asset `{}` differs from the asset already under that name", key));
    }
  }
  return {};
}

std::expected<void, std::string> check_shared_assets(const AssetSpecs& in, const AssetSpecs& t) {
  if (auto r = same_where_shared(in.meshes, t.meshes); !r) return r;
  if (auto r = same_where_shared(in.materials, t.materials); !r) return r;
  if (auto r = same_where_shared(in.textures, t.textures); !r) return r;
  if (auto r = same_where_shared(in.hfields, t.hfields); !r) return r;
  return same_where_shared(in.gaussian_clouds, t.gaussian_clouds);
}

Quatf multiply(const Quatf& q, const Quatf& r) {
  return Quatf{{q.w() * r.x() + q.x() * r.w() + q.y() * r.z() - q.z() * r.y(),
                q.w() * r.y() - q.x() * r.z() + q.y() * r.w() + q.z() * r.x(),
                q.w() * r.z() + q.x() * r.y() - q.y() * r.x() + q.z() * r.w(),
                q.w() * r.w() - q.x() * r.x() - q.y() * r.y() - q.z() * r.z()}};
}

}  // namespace

Include root_include(Path path) {
  Include inc;
  inc.path = std::move(path);
  inc.use_visual = inc.use_compile_options = inc.use_simulate_option = inc.use_statistics = true;
  return inc;
}

Include compose_include(const Include& parent, const Include& child, const World& loaded) {
  Include out;
  out.path = child.path;
  out.name = parent.name.value_or("") + "/" + child.name.value_or(loaded.name);
  out.orientation = multiply(parent.orientation, child.orientation);
  // The child's position turned into the parent's frame: v + w t + q x t,
  // t = 2 (q x v).
  const Quatf& q = parent.orientation;
  const Vec3f& v = child.position;
  const Vec3f t{{2 * (q.y() * v[2] - q.z() * v[1]), 2 * (q.z() * v[0] - q.x() * v[2]),
                 2 * (q.x() * v[1] - q.y() * v[0])}};
  for (int k = 0; k < 3; ++k) {
    const float qxt = k == 0   ? q.y() * t[2] - q.z() * t[1]
                      : k == 1 ? q.z() * t[0] - q.x() * t[2]
                               : q.x() * t[1] - q.y() * t[0];
    out.position[k] = parent.position[k] + v[k] + q.w() * t[k] + qxt;
  }
  out.use_visual = parent.use_visual && child.use_visual;
  out.use_compile_options = parent.use_compile_options && child.use_compile_options;
  out.use_simulate_option = parent.use_simulate_option && child.use_simulate_option;
  out.use_statistics = parent.use_statistics && child.use_statistics;
  return out;
}

std::expected<void, std::string> merge_included_kvx(World loaded, World& target,
                                                    const Include& effective) {
  if (!effective.name) kavel_utils::fatal("included kvx must have name");
  AttachRequest request;
  request.world = std::move(loaded);
  request.suffix = "/" + *effective.name;
  request.transform = RigidTransform{effective.orientation, effective.position};
  if (!attach(request)) kavel_utils::fatal("failed to build transformed kvx");
  World& prepared = std::get<World>(request.world);

  if (auto r = check_shared_assets(prepared.assets, target.assets); !r) {
    return std::unexpected("Failed to merge kvx: " + r.error());
  }
  if (effective.use_visual) target.visual = prepared.visual;
  if (effective.use_compile_options) target.compile_options = prepared.compile_options;
  if (effective.use_simulate_option) target.simulate_option = prepared.simulate_option;
  if (effective.use_statistics) target.statistic = prepared.statistic;
  if (auto r = merge_no_conflict(target, std::move(prepared)); !r) {
    return std::unexpected("Failed to merge kvx: " + r.error());
  }
  return {};
}

}  // namespace brevant_scene_descriptor

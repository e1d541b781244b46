#include "kavelune/resource/commands.h"

#include <fmt/format.h>

#include "kavel-log/log.h"
#include "kavel-utils/profiler/profiler.h"
#include "kavelune/step/world_step.h"

namespace kavelune {

std::expected<void, std::string> apply_load_keyframe_cmd(Kavelune* resource, LoadKeyframeCmd cmd) {
  const auto span = kavel_utils::profiler::ProfileSpan::start("load_keyframe");
  if (resource == nullptr) {
    KAVEL_INFO("zizudori::keyframe",
               "Ignore LoadKeyframeCmd because Kavelune is not available yet.");
    return {};
  }
  const Keyframe& k = cmd.keyframe;
  if (const auto* all = std::get_if<KeyframeTarget::AllWorlds>(&cmd.target.value)) {
    return resource->apply_keyframe(k, all->first_row_for_all);
  }
  const std::uint64_t i = std::get<KeyframeTarget::SingleWorld>(cmd.target.value).index;
  const AnySet* model = resource->model();
  if (model == nullptr) return {};
  if (i >= resource->worlds.size()) {
    return std::unexpected(
        fmt::format("keyframe for world {}, but there are {} worlds", i, resource->worlds.size()));
  }
  const KeyframeShape shape = keyframe_shape(*model);
  if (auto r = k.check(shape, 1); !r) return r;
  // One row exactly: a longer list would be another world's row.
  if ((!k.qpos.empty() && k.qpos.size() != shape.nq) ||
      (!k.qvel.empty() && k.qvel.size() != shape.nv)) {
    return std::unexpected("keyframe for a single world must hold one row");
  }
  SimWorld& w = resource->worlds[i];
  k.apply_to_world(*model, w.data);
  if (k.time) w.sim_time = *duration_from_seconds(*k.time);
  forward_world(*model, w.data);
  return {};
}

bool sys_handle_joint_changes(JointValuesChangedReader& reader, Kavelune& resource) {
  if (reader.pending == 0) return false;
  --reader.pending;
  resource.forward_worlds();
  return true;
}

}  // namespace kavelune

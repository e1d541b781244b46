#include "kavelune/resource/keyframe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/step/frame_data.h"

namespace kavelune {

std::optional<Duration> duration_from_seconds(float seconds) {
  const double s = static_cast<double>(seconds);
  // int64 nanoseconds reach about 292 years.
  if (!std::isfinite(s) || s < 0.0 || s > 9.0e9) return std::nullopt;
  return Duration(static_cast<std::int64_t>(std::llround(s * 1e9)));
}

KeyframeShape keyframe_shape(const AnySet& model) {
  const auto& scene = model.get_data<kavelune_core::model::LowPhyScene>();
  const auto* actuators = model.try_get<kavelune_actuator::ApparentActuatorSet>();
  return KeyframeShape{static_cast<std::size_t>(scene.num_dof_pos),
                       static_cast<std::size_t>(scene.num_dof_vel),
                       actuators ? actuators->actuators.size() : 0};
}

namespace {

std::expected<void, std::string> check_list(const std::vector<Real>& list, std::size_t size,
                                            std::size_t rows, const char* what) {
  if (list.empty()) return {};
  if (size == 0 || list.size() % size != 0 || list.size() / size < rows) {
    return std::unexpected(
        fmt::format("keyframe {} holds {} values, but {} row(s) of {} are needed", what,
                    list.size(), rows, size));
  }
  return {};
}

std::vector<Real> slice(const std::vector<Real>& list, std::size_t size, std::size_t r) {
  if (list.empty()) return {};
  return {list.begin() + static_cast<std::ptrdiff_t>(size * r),
          list.begin() + static_cast<std::ptrdiff_t>(size * (r + 1))};
}

}  // namespace

std::expected<void, std::string> Keyframe::check(const KeyframeShape& shape,
                                                 std::size_t rows) const {
  if (auto r = check_list(qpos, shape.nq, rows, "qpos"); !r) return r;
  if (auto r = check_list(qvel, shape.nv, rows, "qvel"); !r) return r;
  if (auto r = check_list(ctrl, shape.nu, rows, "ctrl"); !r) return r;
  if (time && !duration_from_seconds(*time)) {
    return std::unexpected(
        fmt::format("keyframe time {} is not a finite, non-negative time", *time));
  }
  return {};
}

Keyframe Keyframe::row(const KeyframeShape& shape, std::size_t r) const {
  return Keyframe{slice(qpos, shape.nq, r), slice(qvel, shape.nv, r), slice(ctrl, shape.nu, r),
                  name, time};
}

std::uint32_t keyframe_step_count(float time, float timestep) {
  const float q = time / timestep;
  if (!(q > 0.0f)) return 0;  // negative and not-a-number
  if (q >= 4294967296.0f) return 4294967295u;
  return static_cast<std::uint32_t>(q);
}

void Keyframe::apply_to_world(const AnySet& model, AnySet& data) const {
  auto& dofs = data.get_mut<kavelune_core::data::DofKinematics>();
  // Bounded by the world's own vectors as well as by check().
  std::copy_n(qpos.begin(), std::min(qpos.size(), dofs.dof_pos.size()), dofs.dof_pos.begin());
  std::copy_n(qvel.begin(), std::min(qvel.size(), dofs.dof_vel.size()), dofs.dof_vel.begin());
  if (!ctrl.empty()) {
    // Controls are f32 in either precision; a generic lambda keeps the
    // branch of the other precision uninstantiated.
    auto set_ctrls = [&](const auto& values) {
      using Value = typename std::decay_t<decltype(values)>::value_type;
      if constexpr (std::is_same_v<Value, float>) {
        kavelune_actuator::ActuatorData::set_ctrls(data, values, 0);
      } else {
        const std::vector<float> narrow(values.begin(), values.end());
        kavelune_actuator::ActuatorData::set_ctrls(data, narrow, 0);
      }
    };
    set_ctrls(ctrl);
  }
  if (time) {
    const float h = static_cast<float>(model.get_data<kavelune_core::model::Options>().timestep);
    data.get_or_insert_with<FrameData>([] { return FrameData{}; }).step_count =
        keyframe_step_count(*time, h);
  }
}

}  // namespace kavelune

#include "brevant-scene-descriptor/actuator.h"

#include <cmath>

namespace brevant_scene_descriptor {

std::expected<ActuatorLowParams, std::string> GeneralParam::to_low_params() const {
  ActuatorLowParams p;
  if (gain == GainType::Fixed) {
    if (gainprm.empty()) return std::unexpected("general actuator gainprm needs at least 1 value");
    p.gain = {gainprm[0], 0.0f, 0.0f};
  } else {
    if (gainprm.size() < 3)
      return std::unexpected("general actuator gainprm needs at least 3 values");
    p.gain = {gainprm[0], gainprm[1], gainprm[2]};
  }
  if (bias == BiasType::Affine) {
    if (biasprm.size() < 3)
      return std::unexpected("general actuator biasprm needs at least 3 values");
    p.bias = biasprm[0];
    p.stiffness = -biasprm[1];
    p.damping = -biasprm[2];
    if (!(p.damping >= 0.0f) || !std::isfinite(p.damping)) {
      return std::unexpected("general actuator damping must be non-negative and finite");
    }
  }
  for (std::size_t i = 0; i < p.dynprm.size() && i < dynprm.size(); ++i) p.dynprm[i] = dynprm[i];
  p.dyntype = dyntype;
  p.actearly = actearly;
  p.actrange = actrange;
  return p;
}

std::expected<ActuatorLowParams, std::string> Actuator::to_low_params(
    std::size_t gear_start) const {
  if (gear_start > 3) {
    return std::unexpected("actuator gear start index " + std::to_string(gear_start) +
                           " is out of range 0 to 3");
  }
  ActuatorLowParams p;
  if (const auto* g = std::get_if<ActuatorType::General>(&actuator_type.value)) {
    auto r = g->value.to_low_params();
    if (!r) return r;
    p = *r;
  } else if (std::holds_alternative<ActuatorType::Motor>(actuator_type.value)) {
    p.gain = {1.0f, 0.0f, 0.0f};
  } else if (const auto* pos = std::get_if<ActuatorType::Position>(&actuator_type.value)) {
    const PositionParam& pp = pos->value;
    p.gain = {pp.kp, 0.0f, 0.0f};
    p.stiffness = pp.kp;
    p.damping = pp.damping_value;
    p.damping_type = pp.damping_type;
    if (pp.timeconst > 0.0f) {
      p.dyntype = DynType::FilterExact;
      p.dynprm[0] = pp.timeconst;
    }
  } else if (const auto* v = std::get_if<ActuatorType::Velocity>(&actuator_type.value)) {
    if (!(v->value >= 0.0f) || !std::isfinite(v->value)) {
      return std::unexpected("velocity actuator damping must be non-negative and finite");
    }
    p.gain = {v->value, 0.0f, 0.0f};
    p.damping = v->value;
  } else {
    // Adhesion: a plain gain on the control, no dynamics.
    p.gain = {std::get<ActuatorType::Adhesion>(actuator_type.value).value, 0.0f, 0.0f};
    p.dynprm[0] = 1.0f;
  }
  p.ctrlrange = ctrlrange;
  p.forcerange = forcerange;
  p.gear = {gear[gear_start], gear[gear_start + 1], gear[gear_start + 2]};
  return p;
}

}  // namespace brevant_scene_descriptor

#include "brevant-scene-descriptor/force.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace brevant_scene_descriptor {

std::expected<Impedance, std::string> Impedance::validated(float d0, float dmax, float width,
                                                           float middle, float power) {
  // Written so that NaN fails every check.
  if (!(power >= 1.0f)) return std::unexpected("assertion failed: slf.power >= 1.0");
  if (!(width > 0.0f)) return std::unexpected("assertion failed: slf.width > 0.0");
  if (!(middle > 0.0f && middle < 1.0f)) {
    return std::unexpected("assertion failed: slf.middle > 0.0 && slf.middle < 1.0");
  }
  if (!(d0 >= 0.0f)) return std::unexpected("assertion failed: slf.d0 >= 0.0");
  if (!(dmax <= 1.0f)) return std::unexpected("assertion failed: slf.dmax <= 1.0");
  // Constraint rows divide by dmax: a zero or negative value gives inf/NaN rows.
  if (!(dmax > 0.0f)) return std::unexpected("assertion failed: slf.dmax > 0.0");
  return Impedance{d0, dmax, width, middle, power};
}

std::optional<float> Impedance::evaluate(float r) const {
  if (width < 0.001f || std::fabs(dmax - d0) < 0.001f) {
    if (std::fabs(d0) < 0.001f) return std::nullopt;
    return (d0 + dmax) / 2.0f;
  }
  const float x = std::fabs(r) / width;
  if (x >= 1.0f) return dmax;
  if (x <= 0.0f) return d0;
  if (!(power >= 1.0f)) kavel_utils::fatal("assertion failed: self.power >= 1.0");
  float y;
  if (std::fabs(power - 1.0f) < 1e-6f) {
    y = x;
  } else if (x < middle) {
    y = std::pow(x, power) / std::pow(middle, power - 1.0f);
  } else {
    y = 1.0f - std::pow(1.0f - x, power) / std::pow(1.0f - middle, power - 1.0f);
  }
  return d0 + (dmax - d0) * y;
}

namespace {
float mix(float a, float b, float t) {
  return a + (b - a) * t;
}
StiffnessDamping mix(const StiffnessDamping& a, const StiffnessDamping& b, float t) {
  return {mix(a.k, b.k, t), mix(a.d, b.d, t)};
}
}  // namespace

ConstraintForceModel ConstraintForceModel::combine(const ConstraintForceModel& a,
                                                   const ConstraintForceModel& b, float t) {
  if (a.value.index() != b.value.index()) return a.value.index() < b.value.index() ? a : b;
  // A weight from two zero mixing factors (0/0) must not turn the rows to NaN.
  if (!std::isfinite(t)) t = 0.5f;
  ConstraintForceModel out = a;
  if (auto* h = std::get_if<Hard>(&out.value)) {
    const auto& hb = std::get<Hard>(b.value);
    *h = {mix(h->bounciness, hb.bounciness, t), mix(h->erp, hb.erp, t)};
  } else if (auto* f = std::get_if<ForceSpring>(&out.value)) {
    f->value = mix(f->value, std::get<ForceSpring>(b.value).value, t);
  } else if (auto* s = std::get_if<AccelerationSpring>(&out.value)) {
    s->value = mix(s->value, std::get<AccelerationSpring>(b.value).value, t);
  } else {
    auto& ia = std::get<Impedance>(out.value).value;
    const auto& ib = std::get<Impedance>(b.value).value;
    ia.spring = mix(ia.spring, ib.spring, t);
    ia.impedance = {mix(ia.impedance.d0, ib.impedance.d0, t),
                    mix(ia.impedance.dmax, ib.impedance.dmax, t),
                    mix(ia.impedance.width, ib.impedance.width, t),
                    mix(ia.impedance.middle, ib.impedance.middle, t),
                    mix(ia.impedance.power, ib.impedance.power, t)};
  }
  return out;
}

float ConstraintForceModel::mix_weight(float force_mix_a, float force_mix_b) {
  // Two zero mixing factors would give 0/0: weigh both sides equally instead.
  const float sum = force_mix_a + force_mix_b;
  if (!(sum > 0.0f) || !std::isfinite(sum)) return 0.5f;
  const float t = force_mix_b / sum;
  return std::isfinite(t) ? t : 0.5f;
}

ConstraintForceModel apply_contact_force_override(const ConstraintForceModel& model,
                                                  const std::optional<ForceOverride>& override_) {
  if (!override_) return model;
  using M = ConstraintForceModel;
  const auto& o = override_->value;
  if (const auto* h = std::get_if<ForceOverride::Hard>(&o))
    return M{M::Hard{h->bounciness, h->erp}};
  if (const auto* f = std::get_if<ForceOverride::ForceSpring>(&o))
    return M{M::ForceSpring{f->value}};
  if (const auto* s = std::get_if<ForceOverride::AccelerationSpring>(&o)) {
    return M{M::AccelerationSpring{s->value}};
  }
  const auto& imp = std::get<ForceOverride::Impedance>(o);
  if (imp.spring && imp.impedance) return M{M::Impedance{{*imp.spring, *imp.impedance}}};
  M out = model;
  auto* current = std::get_if<M::Impedance>(&out.value);
  if (imp.spring) {
    if (current)
      current->value.spring = *imp.spring;
    else
      out = M{M::AccelerationSpring{*imp.spring}};
  } else if (imp.impedance && current) {
    current->value.impedance = *imp.impedance;
  }
  return out;
}

}  // namespace brevant_scene_descriptor

#pragma once
// Ranges, spring-dampers, impedance curves and the constraint force models
// that joints, tendons, equality constraints, materials and options hold.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

// A closed interval; the bounds are not compared when read.
struct Range {
  float lower = 0.0f;
  float upper = 0.0f;
  bool operator==(const Range&) const = default;
};

// F = -k x - d v.
struct StiffnessDamping {
  float k = 0.0f;
  float d = 0.0f;
  bool operator==(const StiffnessDamping&) const = default;
};

// Natural frequency w and damping ratio z: k = w^2, d = 2 w z, acceleration mode.
struct FrequencyDampingRatio {
  float w = 0.0f;
  float z = 0.0f;
  StiffnessDamping to_stiffness_damping() const { return {w * w, 2.0f * w * z}; }
  bool operator==(const FrequencyDampingRatio&) const = default;
};

struct SpringDampCoeff {
  struct StiffnessDamping {
    brevant_scene_descriptor::StiffnessDamping value;
    bool operator==(const StiffnessDamping&) const = default;
  };
  struct FrequencyDampingRatio {
    brevant_scene_descriptor::FrequencyDampingRatio value;
    bool operator==(const FrequencyDampingRatio&) const = default;
  };
  std::variant<StiffnessDamping, FrequencyDampingRatio> value;
  bool operator==(const SpringDampCoeff&) const = default;
};

struct SpringDamper {
  SpringDampCoeff coeff;
  float target_pos = 0.0f;
  bool operator==(const SpringDamper&) const = default;
};

// Impedance of a soft constraint as a function of the violation distance.
// Valid domain: d0 >= 0, 0 < dmax <= 1, width > 0, 0 < middle < 1, power >= 1.
struct Impedance {
  float d0 = 0.0f;
  float dmax = 0.0f;
  float width = 0.0f;
  float middle = 0.0f;
  float power = 0.0f;

  // The checked constructor used by the scene front ends. A zero `dmax` is
  // refused as well: constraint rows divide by it.
  static std::expected<Impedance, std::string> validated(float d0, float dmax, float width,
                                                         float middle, float power);
  // The impedance at violation distance r; none when the curve is flat near
  // zero and the row must be built from the spring alone.
  std::optional<float> evaluate(float r) const;
  bool operator==(const Impedance&) const = default;
};

struct ImpedanceSpring {
  StiffnessDamping spring;
  Impedance impedance;
  bool operator==(const ImpedanceSpring&) const = default;
};

struct ImpedanceDamping {
  float damping = 0.0f;
  float impedance = 0.0f;
  bool operator==(const ImpedanceDamping&) const = default;
};

// Variant order is the combine priority (smaller wins).
// Payload structs carry no member initialisers: they are value-initialised
// (zeroed) when a variant is chosen.
struct ConstraintForceModel {
  struct Hard {
    float bounciness;
    float erp;
    bool operator==(const Hard&) const = default;
  };
  struct ForceSpring {
    StiffnessDamping value;
    bool operator==(const ForceSpring&) const = default;
  };
  struct AccelerationSpring {
    StiffnessDamping value;
    bool operator==(const AccelerationSpring&) const = default;
  };
  struct Impedance {
    ImpedanceSpring value;
    bool operator==(const Impedance&) const = default;
  };
  std::variant<Hard, ForceSpring, AccelerationSpring, Impedance> value;

  // Same variant: every number a + (b - a) t; otherwise the operand whose
  // variant comes first, unchanged. A non-finite t counts as 0.5.
  static ConstraintForceModel combine(const ConstraintForceModel& a, const ConstraintForceModel& b,
                                      float t);
  // The weight of b when mixing two materials: fm_b / (fm_a + fm_b), or 0.5
  // when that sum is not positive and finite.
  static float mix_weight(float force_mix_a, float force_mix_b);
  bool operator==(const ConstraintForceModel&) const = default;
};

struct ForceOverride {
  struct Hard {
    float bounciness;
    float erp;
    bool operator==(const Hard&) const = default;
  };
  struct ForceSpring {
    StiffnessDamping value;
    bool operator==(const ForceSpring&) const = default;
  };
  struct AccelerationSpring {
    StiffnessDamping value;
    bool operator==(const AccelerationSpring&) const = default;
  };
  struct Impedance {
    std::optional<StiffnessDamping> spring;
    std::optional<brevant_scene_descriptor::Impedance> impedance;
    bool operator==(const Impedance&) const = default;
  };
  std::variant<Hard, ForceSpring, AccelerationSpring, Impedance> value;
  bool operator==(const ForceOverride&) const = default;
};

// Applies a world's contact force override to a combined contact model.
ConstraintForceModel apply_contact_force_override(const ConstraintForceModel& model,
                                                  const std::optional<ForceOverride>& override_);

KVX_RECORD(Range, KVX_REQ(lower), KVX_REQ(upper));
KVX_RECORD(StiffnessDamping, KVX_REQ(k), KVX_REQ(d));
KVX_RECORD(FrequencyDampingRatio, KVX_REQ(w), KVX_REQ(z));
KVX_ENUM(SpringDampCoeff, KVX_NEWTYPE("StiffnessDamping"), KVX_NEWTYPE("FrequencyDampingRatio"));
KVX_RECORD(SpringDamper, KVX_REQ(coeff), KVX_REQ(target_pos));
KVX_RECORD(Impedance, KVX_REQ(d0), KVX_REQ(dmax), KVX_REQ(width), KVX_REQ(middle), KVX_REQ(power));
KVX_RECORD(ImpedanceSpring, KVX_REQ(spring), KVX_REQ(impedance));
KVX_RECORD(ImpedanceDamping, KVX_REQ(damping), KVX_REQ(impedance));
KVX_STRUCT_VARIANT(ConstraintForceModel::Hard, "ConstraintForceModel", "Hard", KVX_REQ(bounciness),
                   KVX_REQ(erp));
KVX_ENUM(ConstraintForceModel, KVX_STRUCT("Hard"), KVX_NEWTYPE("ForceSpring"),
         KVX_NEWTYPE("AccelerationSpring"), KVX_NEWTYPE("Impedance"));
KVX_STRUCT_VARIANT(ForceOverride::Hard, "ForceOverride", "Hard", KVX_REQ(bounciness), KVX_REQ(erp));
KVX_STRUCT_VARIANT(ForceOverride::Impedance, "ForceOverride", "Impedance", KVX_OPT(spring),
                   KVX_OPT(impedance));
KVX_ENUM(ForceOverride, KVX_STRUCT("Hard"), KVX_NEWTYPE("ForceSpring"),
         KVX_NEWTYPE("AccelerationSpring"), KVX_STRUCT("Impedance"));

}  // namespace brevant_scene_descriptor

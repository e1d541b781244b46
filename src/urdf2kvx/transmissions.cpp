// Transmissions into actuators, and default motors for the joints no
// transmission names.

#include <algorithm>
#include <cmath>
#include <map>

#include "kavel-utils/text.h"
#include "urdf2kvx/compile.h"
#include "urdf2kvx/numbers.h"

namespace urdf {

namespace {

constexpr std::string_view kSimple = "transmission_interface/SimpleTransmission";

bool blank(std::string_view s) {
  return trim_unicode_space(s).empty();
}

std::string shown(const std::string& s) {
  return blank(s) ? "<empty>" : s;
}

template <class T, class F>
std::string join(const std::vector<T>& items, F text) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += text(items[i]);
  }
  return out;
}

std::vector<std::string> unique_hardware_interfaces(const Transmission& t) {
  std::vector<std::string> out;
  auto add = [&](const std::vector<std::string>& list) {
    for (const std::string& s : list)
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  for (const auto& j : t.joint) add(j.hardwareInterface);
  for (const auto& a : t.actuator) add(a.hardwareInterface);
  return out;
}

std::string same(const std::string& s) {
  return s;
}
std::string backquoted(const std::string& s) {
  return "`" + s + "`";
}

std::string describe_transmission(const Transmission& t) {
  return "URDF transmission `" + shown(t.name) + "` (type `" + t.type + "`, joints: [" +
         join(t.joint, [](const TransmissionJoint& j) { return shown(j.name); }) +
         "], actuators: [" +
         join(t.actuator, [](const TransmissionActuator& a) { return shown(a.name); }) +
         "], interfaces: [" + join(unique_hardware_interfaces(t), same) + "])";
}

struct Binding {
  const Transmission* transmission;
  const Joint* joint;
  const TransmissionJoint* joint_ref;
  const TransmissionActuator* actuator;
  float reduction;
  std::vector<std::string> interfaces;
};

struct Entry {
  const Transmission* unsupported = nullptr;  // or a binding
  std::size_t binding = 0;
};

UrdfError fail(std::string text, const Transmission& t) {
  return UrdfError::compile(std::move(text),
                            urdf_location("<transmission> `" + t.name + "`", t.where));
}

bsd::ActuatorType actuator_kind(const std::optional<std::string>& interface) {
  bsd::ActuatorType out;
  out.value = bsd::ActuatorType::Motor{};
  if (!interface) return out;
  const std::size_t slash = interface->rfind('/');
  const std::string_view tail = slash == std::string::npos
                                    ? std::string_view(*interface)
                                    : std::string_view(*interface).substr(slash + 1);
  if (tail == "PositionJointInterface") {
    bsd::PositionParam p;
    p.kp = 1.0f;
    p.damping_value = 0.0f;
    p.damping_type = bsd::DampingType::Kv;
    p.timeconst = 0.0f;
    out.value = bsd::ActuatorType::Position{p};
  } else if (tail == "VelocityJointInterface") {
    out.value = bsd::ActuatorType::Velocity{1.0f};
  }
  return out;
}

bsd::Actuator joint_actuator(std::string name, const std::string& joint, float gear,
                             bsd::ActuatorType kind) {
  bsd::Actuator a;
  a.name = std::move(name);
  a.actuator_type = std::move(kind);
  a.target.value = bsd::ActuatorTarget::Joint{joint};
  a.gear = {gear, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  return a;
}

bool one_dof(JointType t) {
  return t == JointType::Revolute || t == JointType::Continuous || t == JointType::Prismatic;
}

}  // namespace

std::expected<TransmissionOutput, UrdfError> compile_urdf_transmissions(
    const std::vector<Joint>& joints, const std::vector<Transmission>& transmissions,
    const std::set<std::string, std::less<>>& compiled) {
  std::map<std::string, const Joint*, std::less<>> index;
  for (const Joint& j : joints) {
    if (!index.emplace(j.name, &j).second) {
      return std::unexpected(
          UrdfError::compile("URDF joint name `" + j.name + "` is duplicated",
                             urdf_location("<joint> `" + j.name + "`", j.where)));
    }
  }
  std::vector<Binding> bindings;
  std::vector<Entry> entries;
  std::set<std::string, std::less<>> declared_actuators;
  std::set<std::string, std::less<>> referenced_joints;
  for (const Transmission& t : transmissions) {
    const std::string describe = describe_transmission(t);
    if (blank(t.name))
      return std::unexpected(fail(describe + " is missing a non-empty transmission name", t));
    for (const TransmissionJoint& r : t.joint) {
      if (blank(r.name))
        return std::unexpected(
            fail(describe + " contains a joint reference with an empty name", t));
      if (!index.contains(r.name))
        return std::unexpected(fail(describe + " has unknown joint reference `" + r.name + "`", t));
      referenced_joints.insert(r.name);
    }
    for (const TransmissionActuator& a : t.actuator) {
      if (blank(a.name))
        return std::unexpected(fail(describe + " contains an actuator with an empty name", t));
      declared_actuators.insert(a.name);
    }
    if (t.type != kSimple) {
      entries.push_back({&t, 0});
      continue;
    }
    if (t.joint.size() != 1 || t.actuator.size() != 1) {
      return std::unexpected(fail(describe + " expected exactly 1 joint and 1 actuator, found " +
                                      std::to_string(t.joint.size()) + " joints and " +
                                      std::to_string(t.actuator.size()) + " actuators",
                                  t));
    }
    const TransmissionActuator& a = t.actuator[0];
    if (!a.mechanicalReduction)
      return std::unexpected(
          fail(describe + " actuator `" + a.name + "` is missing mechanicalReduction", t));
    const double reduction = a.mechanicalReduction->value;
    const float reduction32 = static_cast<float>(reduction);
    if (reduction == 0.0 || !std::isfinite(reduction) || reduction32 == 0.0f ||
        !std::isfinite(reduction32)) {
      return std::unexpected(
          fail(describe + " actuator `" + a.name + "` has invalid mechanicalReduction `" +
                   kavel_utils::display_number(reduction) +
                   "`; reduction must be finite and non-zero at simulation precision",
               t));
    }
    const Joint& joint = *index.at(t.joint[0].name);
    if (one_dof(joint.type) && !joint.mimic && !compiled.contains(joint.name)) {
      return std::unexpected(fail(describe + " targets joint `" + joint.name +
                                      "` which is absent from the compiled hierarchy",
                                  t));
    }
    entries.push_back({nullptr, bindings.size()});
    bindings.push_back({&t, &joint, &t.joint[0], &a, reduction32, unique_hardware_interfaces(t)});
  }

  std::map<std::string, std::vector<std::size_t>, std::less<>> by_joint;
  for (std::size_t i = 0; i < bindings.size(); ++i) by_joint[bindings[i].joint->name].push_back(i);

  TransmissionOutput out;
  std::map<std::string, const Transmission*, std::less<>> emitted;
  for (const Entry& e : entries) {
    if (e.unsupported) {
      const Transmission& t = *e.unsupported;
      out.warnings.push_back(
          "URDF transmission `" + t.name + "` has unsupported type `" + t.type + "` (joints: [" +
          join(t.joint, [](const TransmissionJoint& j) { return j.name; }) + "], actuators: [" +
          join(t.actuator, [](const TransmissionActuator& a) { return a.name; }) +
          "], interfaces: [" + join(unique_hardware_interfaces(t), same) +
          "]); no actuator was generated");
      continue;
    }
    const Binding& b = bindings[e.binding];
    const std::string describe = describe_transmission(*b.transmission);
    const auto& group = by_joint.at(b.joint->name);
    if (group.size() > 1) {
      if (group.front() == e.binding) {
        out.warnings.push_back("URDF SimpleTransmissions [" +
                               join(group,
                                    [&](std::size_t i) {
                                      const Binding& g = bindings[i];
                                      return "`" + g.transmission->name + "` (type `" +
                                             g.transmission->type + "`, actuator `" +
                                             g.actuator->name + "`, interfaces [" +
                                             join(g.interfaces, same) + "])";
                                    }) +
                               "] all target joint `" + b.joint->name +
                               "`; the target is ambiguous, so no actuator was generated");
      }
      continue;
    }
    const JointType kind = b.joint->type;
    if (kind == JointType::Fixed) {
      out.warnings.push_back(describe + " targets Fixed joint `" + b.joint->name +
                             "`, which has zero DoF; no actuator was generated");
      continue;
    }
    if (!one_dof(kind)) {
      out.warnings.push_back(describe + " targets " + std::string(urdf_joint_type_name(kind)) +
                             " multi-DoF joint `" + b.joint->name +
                             "`; an explicit axis or gear mapping is required, so no actuator was "
                             "generated");
      continue;
    }
    if (b.joint->mimic) {
      out.warnings.push_back(describe + " targets mimic follower joint `" + b.joint->name +
                             "`; no actuator was generated");
      continue;
    }
    if (auto it = emitted.find(b.actuator->name); it != emitted.end()) {
      return std::unexpected(fail("URDF actuator name `" + b.actuator->name +
                                      "` is duplicated in emitted transmissions: first source " +
                                      describe_transmission(*it->second) + "; current source " +
                                      describe,
                                  *b.transmission));
    }
    emitted.emplace(b.actuator->name, b.transmission);
    const auto& ji = b.joint_ref->hardwareInterface;
    const auto& ai = b.actuator->hardwareInterface;
    if (ji.size() > 1)
      out.warnings.push_back(describe + ": joint `" + b.joint->name +
                             "` declares multiple hardwareInterface entries [" +
                             join(ji, backquoted) + "]; first entry `" + ji[0] + "` is used");
    if (ai.size() > 1)
      out.warnings.push_back(describe + ": actuator `" + b.actuator->name +
                             "` declares multiple hardwareInterface entries [" +
                             join(ai, backquoted) + "]; first entry `" + ai[0] + "` is used");
    if (!ji.empty() && !ai.empty() && ji[0] != ai[0])
      out.warnings.push_back(describe + ": joint `" + b.joint->name +
                             "` first hardwareInterface `" + ji[0] + "` conflicts with actuator `" +
                             b.actuator->name + "` first hardwareInterface `" + ai[0] +
                             "`; joint-side declaration takes precedence");
    std::optional<std::string> chosen;
    if (!ji.empty()) {
      chosen = ji[0];
    } else if (!ai.empty()) {
      chosen = ai[0];
      out.warnings.push_back(describe + ": joint `" + b.joint->name +
                             "` declares no hardwareInterface; actuator `" + b.actuator->name +
                             "` first hardwareInterface `" + ai[0] +
                             "` is used only for ROS 1 legacy compatibility");
    }
    out.actuators.push_back(
        joint_actuator(b.actuator->name, b.joint->name, b.reduction, actuator_kind(chosen)));
  }

  std::set<std::string, std::less<>> given;
  for (const Joint& j : joints) {
    if (!one_dof(j.type) || j.mimic || !compiled.contains(j.name) ||
        referenced_joints.contains(j.name))
      continue;
    const std::string base = j.name + "_motor";
    std::string name = base;
    for (std::size_t k = 2; declared_actuators.contains(name) || given.contains(name); ++k)
      name = base + "_" + std::to_string(k);
    given.insert(name);
    bsd::ActuatorType motor;
    motor.value = bsd::ActuatorType::Motor{};
    out.actuators.push_back(joint_actuator(name, j.name, 1.0f, motor));
  }
  return out;
}

}  // namespace urdf

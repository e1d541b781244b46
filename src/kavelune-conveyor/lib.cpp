// The conveyor compile step: "kavelune.conveyor" instances become
// ConveyorModel, the surface-velocity stage and the island plug-in.

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

#include "kavelune-collision/detect.h"
#include "kavelune-collision/model.h"
#include "kavelune-conveyor/lib.h"
#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/pipeline/union_stage.h"
#include "kavelune-hl/model/apparent_model.h"

namespace kavelune_conveyor {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavelune_hl::CompileError;
using kavelune_hl::fail_compile;

namespace {

std::optional<float> parse_float(std::string_view s) {
  float v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::array<float, 3> parse_vec3(const std::string& key, const std::string& text) {
  std::istringstream in(text);
  std::array<float, 3> out{};
  for (float& c : out) {
    std::string token;
    if (!(in >> token)) fail_compile(key + " must have three numbers: " + text);
    auto v = parse_float(token);
    if (!v) fail_compile(key + " must be numbers: " + text);
    c = *v;
  }
  return out;
}

ConveyorDesc parse(const bsd::PluginInstance& inst) {
  auto config = inst.config;
  const auto take = [&](const char* key) -> std::optional<std::string> {
    auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    std::string v = std::move(it->second);
    config.erase(it);
    return v;
  };
  ConveyorDesc d;
  d.name = inst.name.empty() ? std::nullopt : std::optional<std::string>(inst.name);
  auto body = take("body");
  if (!body) fail_compile("body is required");
  d.body = *body;
  if (auto type = take("type")) {
    if (*type == "straight") {
      d.type = ConveyorType::Straight;
    } else if (*type == "circular") {
      d.type = ConveyorType::Circular;
    } else {
      fail_compile("Unknown conveyor type: " + *type);
    }
  }
  auto joint = take("joint");
  if (!joint) fail_compile("joint is required");
  d.joint = *joint;
  if (auto axis = take("axis")) d.axis = parse_vec3("axis", *axis);
  if (auto rollpos = take("rollpos")) d.rollpos = parse_vec3("rollpos", *rollpos);
  if (auto gain = take("gain")) {
    auto v = parse_float(*gain);
    if (!v) fail_compile("gain must be a number:invalid float literal: " + *gain);
    d.gain = *v;
  }
  return d;
}

}  // namespace

std::expected<void, CompileError> ConvyorModelBuilder::build(
    kavelune_hl::CompileContext& ctx) const {
  const auto& plugins = ctx.world.extension.plugins;
  auto it = plugins.find("kavelune.conveyor");
  if (it == plugins.end()) return {};
  ConveyorModel m;
  try {
    const auto& am = ctx.model.get<kavelune_hl::ApparentModel>();
    std::set<std::string> bodies;
    for (const bsd::PluginInstance& inst : it->second.instances) {
      ConveyorDesc d = parse(inst);
      // Two instances on one body would give every contact two records.
      if (!bodies.insert(d.body).second) {
        fail_compile("conveyor body " + d.body + " is named by two instances");
      }
      const float len =
          std::sqrt(d.axis[0] * d.axis[0] + d.axis[1] * d.axis[1] + d.axis[2] * d.axis[2]);
      if (!(len > 0) || !std::isfinite(len)) {
        fail_compile("conveyor on " + d.body + " has an axis without direction");
      }
      auto j = am.joint_names.find(d.joint);
      if (j == am.joint_names.end() || am.joints.at(j->second).low_joint == km::kNone) {
        fail_compile("Joint name: '" + d.joint + "' not found in the model");
      }
      auto link = am.find_link(d.body);
      if (!link) fail_compile("Link id '" + d.body + "' not found in the model");
      const kavelune_hl::LinkLower& lower = am.link_frames.at(*link);
      if (lower.ty == kavelune_hl::LinkLower::Ty::Mocap) fail_compile("conveyor cannot be a mocap");
      kc::Vec3 axis(d.axis[0], d.axis[1], d.axis[2]);
      kc::Vec3 roll(d.rollpos[0], d.rollpos[1], d.rollpos[2]);
      if (lower.local) {
        axis = lower.local->R * axis;
        roll = lower.local->transform_point(roll);
      }
      axis.normalize();
      ConveyorEntry e;
      e.joint = am.joints[j->second].low_joint;
      e.link = lower.carrier();
      e.gain = d.gain;
      // The entry stores the link-frame values as float in both precisions.
      e.axis = {float(axis.x()), float(axis.y()), float(axis.z())};
      e.rollpos = {float(roll.x()), float(roll.y()), float(roll.z())};
      e.type = d.type;
      for (Index g : am.links.at(*link).geoms) {
        const auto& map = am.low_geometry_maps.at(g);
        for (Index c = 0; c < map.collider_count; ++c) {
          e.collider = map.first_collider + c;
          m.entries.push_back(e);
        }
      }
      m.descs.push_back(std::move(d));
    }
  } catch (const kavelune_hl::CompileFailure& f) {
    return std::unexpected(f.error);
  }
  if (!m.entries.empty()) {
    ctx.model.get_mut<kavelune_collision::ContactModel>().collider_contact_index = true;
  }
  ctx.model.insert(std::move(m));
  ctx.model.get_mut<kp::ConstraintPluginSet>().add(std::make_unique<ConveyorConstraintPlugin>());
  auto& step = ctx.pipelines.step;
  step.add_stage<ComputeSurfaceVels>({kc::stage_key<kavelune_collision::CollisionStage>()});
  const kc::StageKey after[] = {kc::stage_key<ComputeSurfaceVels>()};
  if (step.node_of(kc::type_id_of<kp::UnionStage>())) step.add_dependency<kp::UnionStage>(after);
  if (step.node_of(kc::type_id_of<kp::BuildConstraints>())) {
    step.add_dependency<kp::BuildConstraints>(after);
  }
  return {};
}

}  // namespace kavelune_conveyor

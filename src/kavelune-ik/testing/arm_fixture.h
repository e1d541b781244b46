#pragma once
// A compiled arm of the scene library with its tool chain and one world, for
// the IK, control and planner tests and benchmarks.

#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/chain.h"
#include "kavelune-ik/chain_kinematics.h"
#include "kavelune/load/load_model.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/arm_scenes.h"

namespace kavelune_ik::testing {

inline kavelune_core::AnySet compile_scene(const std::string& json) {
  // The text is read from memory; the path only names the source.
  auto model = kavelune::load_model_from_str(std::filesystem::temp_directory_path() / "arm.json",
                                             json, kavelune::SceneKind::Kvx);
  if (!model) kavel_utils::fatal("arm scene did not compile: {}", model.error().text());
  return std::move(*model);
}

// The chain from the root to link7 with the tool point as its end effector.
inline kavelune_hl::Chain arm7_tool_chain(const kavelune_core::AnySet& model) {
  const auto tool = kavelune::testing::arm7_tool_offset();
  kavelune_hl::Pose offset;
  offset.t = Vec3(Real(tool[0]), Real(tool[1]), Real(tool[2]));
  auto chain = kavelune_hl::Chain::create(model, "link7", std::nullopt, offset);
  if (!chain) kavel_utils::fatal("arm chain: {}", chain.error().to_string());
  return std::move(*chain);
}

struct ArmFixture {
  kavelune_core::AnySet model;
  kavelune_hl::Chain chain;
  kavelune_core::AnySet world;

  explicit ArmFixture(const std::string& json = kavelune::testing::kvx_arm7_json())
      : model(compile_scene(json)),
        chain(arm7_tool_chain(model)),
        world(kavelune_core::model::new_world_data(model)) {}

  IkChain ik() const { return IkChain::of(model, chain); }

  // Writes chain positions into the world and runs its forward pass.
  void set_positions(std::span<const Real> q) {
    auto& dofs = world.get_mut<kavelune_core::data::DofKinematics>();
    for (std::size_t i = 0; i < q.size(); ++i) dofs.dof_pos.at(chain.dof_pos_indices.at(i)) = q[i];
    kavelune::forward_world(model, world);
  }

  // A configuration drawn uniformly inside the joint limits, each narrowed
  // by `inset` rad on both sides.
  std::vector<Real> random_configuration(std::mt19937& rng, double inset = 0) const {
    std::vector<Real> q;
    for (const auto& f : kavelune::testing::arm7_joint_frames()) {
      q.push_back(
          Real(std::uniform_real_distribution<double>(f.lower + inset, f.upper - inset)(rng)));
    }
    return q;
  }
};

}  // namespace kavelune_ik::testing

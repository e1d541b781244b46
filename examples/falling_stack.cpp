// Falling and stacking boxes on a ground plane: steps the "falling_stack"
// contact scene for three seconds, prints every 0.25 s the number of contacts
// and the height of every box, and at the end whether each box rests on the
// one below it.
#include <cmath>
#include <cstdio>

#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

int main() {
  kavelune::testing::ContactSceneParams params;
  const auto model = kavelune::testing::contact_scene("falling_stack", params);
  auto world = kavelune::testing::contact_scene_world(model, "falling_stack", params);
  kavelune::forward_world(model, world);
  constexpr std::size_t kBoxes = 5;
  constexpr double kHeight = 0.16;  // full height of a box
  const int steps_per_report = int(0.25 / params.timestep);
  for (int report = 0; report <= 12; ++report) {
    const auto& contacts = world.get<kavelune_collision::ContactData>().contacts;
    const auto& poses = world.get<kavelune_core::data::GlobalTransforms>().items;
    std::printf("t = %4.2f s  contacts = %2zu  heights:", report * 0.25, contacts.size());
    for (std::size_t box = 0; box < kBoxes; ++box)
      std::printf(" %.3f", double(poses.at(2 + 2 * box).r.z()));
    std::printf("\n");
    if (report < 12)
      for (int i = 0; i < steps_per_report; ++i) kavelune::step_world(model, world);
  }
  const auto& poses = world.get<kavelune_core::data::GlobalTransforms>().items;
  bool stacked = std::abs(double(poses.at(2).r.z()) - kHeight / 2) < 0.005;
  for (std::size_t box = 1; box < kBoxes; ++box) {
    const double rise = double(poses.at(2 + 2 * box).r.z() - poses.at(2 * box).r.z());
    stacked = stacked && std::abs(rise - kHeight) < 0.005;
  }
  std::printf("%s\n", stacked ? "stacked: every box rests on the one below"
                              : "not stacked: some box fell off the stack");
  return stacked ? 0 : 1;
}

// Falling and stacking boxes on a ground plane: steps the "falling_stack"
// contact scene for two seconds and prints, every 0.25 s, the number of
// contacts and the height of every box.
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
  const int steps_per_report = int(0.25 / params.timestep);
  for (int report = 0; report <= 8; ++report) {
    const auto& contacts = world.get<kavelune_collision::ContactData>().contacts;
    const auto& poses = world.get<kavelune_core::data::GlobalTransforms>().items;
    std::printf("t = %4.2f s  contacts = %2zu  heights:", report * 0.25, contacts.size());
    for (std::size_t box = 0; box < 5; ++box)
      std::printf(" %.3f", double(poses.at(2 + 2 * box).r.z()));
    std::printf("\n");
    for (int i = 0; i < steps_per_report; ++i) kavelune::step_world(model, world);
  }
  return 0;
}

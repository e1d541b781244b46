// Loads kvx scene files from disk into validated worlds: the shared
// library's pendulum and capsule humanoid are written to a temporary
// directory, read back, and one broken file shows how a load failure reads.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "kavelune/load/load_scene.h"
#include "kavelune/plugins/scene_link_walk.h"
#include "kavelune/testing/kvx_scenes.h"

namespace fs = std::filesystem;
namespace t = kavelune::testing;

int main() {
  const fs::path dir = fs::temp_directory_path() / ("kavelune_demo_" + std::to_string(::getpid()));
  const fs::path files[] = {
      t::write_scene_file(dir, "pendulum.kvx.json", t::kvx_pendulum_json()),
      t::write_scene_file(dir, "humanoid.kvx.json", t::kvx_humanoid_json()),
      t::write_scene_file(dir, "broken.json", R"({"actuators": [{"name": 3}]})"),
  };
  int loaded = 0;
  for (const fs::path& file : files) {
    auto world = kavelune::load_world_from_file(file);
    if (!world) {
      std::printf("%s: refused: %s\n", file.filename().c_str(), world.error().text().c_str());
      if (!world.error().location.empty()) std::printf("  at %s\n", world.error().location.c_str());
      continue;
    }
    std::size_t links = 0;
    kavelune::SceneLinkWalk walk(world->hierarchy);
    while (walk.next()) ++links;
    std::printf("%s: world '%s', %zu bodies, %zu links, %zu actuators\n", file.filename().c_str(),
                world->name.c_str(), world->hierarchy.bodies.size(), links,
                world->actuators.size());
    ++loaded;
  }
  fs::remove_all(dir);
  return loaded == 2 ? 0 : 1;
}

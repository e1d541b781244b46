// The scene library's kvx files read alike from JSON and from each
// MessagePack form the writer makes, through the loader's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevant-scene-descriptor/testing/writer.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/testing/kvx_scenes.h"
#include "kvx-loader/document.h"

namespace bsd = brevant_scene_descriptor;

TEST(KvxSceneForms, LibraryScenesReadAlikeInEveryForm) {
  const std::vector<std::pair<const char*, std::string>> scenes = {
      {"pendulum", kavelune::testing::kvx_pendulum_json()},
      {"box on plane", kavelune::testing::kvx_box_on_plane_json()},
      {"stack", kavelune::testing::kvx_stack_json()},
      {"humanoid", kavelune::testing::kvx_humanoid_json()},
  };
  for (const auto& [name, json_text] : scenes) {
    SCOPED_TRACE(name);
    auto doc = kvx_loader::parse_kvx_json_document(json_text, "scene.json");
    ASSERT_TRUE(doc) << doc.error().text();
    // Debug text tells -0.0 from 0.0 and prints what JSON cannot (joint
    // limits default to infinities).
    const std::string text = bsd::debug_text(*doc);
    for (const auto& form : bsd::testing::msgpack_forms()) {
      SCOPED_TRACE(form.name);
      const auto bytes = bsd::testing::to_msgpack(*doc, form.options);
      auto back = kvx_loader::decode_kvx_msgpack(bytes);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(*back, *doc);
      EXPECT_EQ(bsd::debug_text(*back), text);
      // And the whole load, as a ".kvxb" buffer, validates the same world.
      auto world = kavelune::load_world_from_msgpack("scene.kvxb", bytes);
      ASSERT_TRUE(world) << world.error().text();
      EXPECT_EQ(world->hierarchy, doc->kvx.hierarchy);
    }
  }
}

// A record of another library joins the engine with a table of its own.
#include <gtest/gtest.h>

#include "brevant-scene-descriptor/scene_descriptor.h"

namespace other_lib {
struct Element {
  std::optional<std::string> class_;
  std::vector<float> values;
  float scale = 2.0f;
};
enum class Mode : std::uint8_t { Fast, Exact };
}  // namespace other_lib

namespace brevant_scene_descriptor {
KVX_RECORD_DEFAULT_AS(other_lib::Element, "Element", KVX_DEF(class_), KVX_DEF(values),
                      KVX_DEF(scale));
KVX_ENUM_AS(other_lib::Mode, "Mode", KVX_UNIT("fast"), KVX_UNIT("exact"));
}  // namespace brevant_scene_descriptor

using namespace brevant_scene_descriptor;

TEST(ForeignRecord, ReadPrintAndMerge) {
  auto e = read_json<other_lib::Element>(R"({"values": [1, 2]})");
  ASSERT_TRUE(e);
  EXPECT_EQ(debug_text(*e), "Element { class_: None, values: [1.0, 2.0], scale: 2.0 }");
  other_lib::Element more{"c", {3}, 5.0f};
  ASSERT_TRUE(merge(*e, std::move(more), MergeMode::KeepExisting));
  EXPECT_EQ(debug_text(*e), "Element { class_: Some(\"c\"), values: [1.0, 2.0, 3.0], scale: 2.0 }");
  EXPECT_EQ(read_json<other_lib::Mode>(R"("slow")").error().text(),
            "unknown variant `slow`, expected `fast` or `exact` at line 1 column 6");
}

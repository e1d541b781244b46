#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/shape_check.h"

namespace kavelune_python {
namespace {

using Shape = std::vector<std::size_t>;

TEST(CheckShape, AcceptsAndRefuses) {
  struct Case {
    Shape shape;
    std::size_t batch_dims;
    Shape world;
    std::optional<std::size_t> expected;
    std::optional<bool> batched;  // empty: refused with `message`
    const char* message;
  };
  const Case cases[] = {
      {{7}, 0, {7}, {}, false, ""},
      {{1, 7}, 0, {7}, {}, {}, "Invalid array shape: [1, 7]. Expected shape: [7]."},
      {{7}, 1, {7}, 4, false, ""},
      {{5, 7}, 1, {7}, {}, true, ""},
      {{5, 7}, 1, {7}, 5, true, ""},
      {{5, 7}, 1, {7}, 4, {}, "Invalid array shape: [5, 7]. Expected shape: [4, [7]] or [7]."},
      {{3}, 1, {3, 3}, {}, {}, "Invalid array shape: [3]. Expected shape: [N, [3, 3]] or [3, 3]."},
      {{2, 3, 4},
       1,
       {3, 3},
       {},
       {},
       "Invalid array shape: [2, 3, 4]. Expected shape: [N, [3, 3]]."},
      {{2, 2, 3, 3},
       1,
       {3, 3},
       {},
       {},
       "Invalid array shape: [2, 2, 3, 3]. Expected shape: [N, [3, 3]]."},
      {{3, 4}, 1, {3, 3}, {}, {}, "Invalid array shape: [3, 4]. Expected shape: [3, 3]."},
      {{4, 3}, 1, {7}, {}, {}, "Invalid array shape: [4, 3]. Expected shape: [N, [7]]."},
      {{}, 0, {1}, {}, {}, "Invalid array shape: []. Expected shape: [1]."},
  };
  for (const Case& c : cases) {
    auto r = check_shape(c.shape, c.batch_dims, c.world, c.expected);
    if (c.batched) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, *c.batched);
    } else {
      ASSERT_FALSE(r.has_value()) << shape_text(c.shape);
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

TEST(CheckShape, OtherBatchDimsAreFatal) {
  const Shape s{7};
  EXPECT_THROW((void)check_shape(s, 2, s, std::nullopt), kavel_utils::Fatal);
}

}  // namespace
}  // namespace kavelune_python

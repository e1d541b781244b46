#include "kavelune-sdf-cooking/inline_stack.h"

#include <gtest/gtest.h>

namespace kavelune_sdf_cooking {
namespace {

// Past its inline entries the stack spills to the heap and still pops in
// reverse order across the boundary.
TEST(InlineStack, SpillsPastItsInlineEntriesInOrder) {
  InlineStack<int, 4> s;
  for (int i = 0; i < 10; ++i) s.push(i);
  EXPECT_EQ(s.size(), 10u);
  for (int i = 9; i >= 6; --i) EXPECT_EQ(s.pop(), i);
  s.push(42);
  EXPECT_EQ(s.pop(), 42);
  for (int i = 5; i >= 0; --i) EXPECT_EQ(s.pop(), i);
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace kavelune_sdf_cooking

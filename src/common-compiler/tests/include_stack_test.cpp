// The include stack: same file by normalised path or by file identity,
// readable chains, nesting bound, and guards that release on every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common-compiler/include_stack.h"

using namespace common_compiler;
namespace fs = std::filesystem;

TEST(IncludeStack, SameNormalisedPathIsACycleWithItsChain) {
  IncludeStack stack;
  auto a = stack.push("scenes/main.kvx.json");
  ASSERT_TRUE(a);
  auto b = stack.push("robots/arm.kvx.json");
  ASSERT_TRUE(b);
  auto again = stack.push("robots/../scenes/./main.kvx.json");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            "Cycle include detected:\nscenes/main.kvx.json\n -> robots/arm.kvx.json\n -> "
            "scenes/main.kvx.json");
  // A refused push leaves the stack as it was.
  EXPECT_EQ(stack.size(), 2u);
  for (const char* same : {"dir//a.xml", "dir/./a.xml", "dir/sub/../a.xml"}) {
    IncludeStack s;
    auto g = s.push("dir/a.xml");
    EXPECT_FALSE(s.push(same)) << same;
  }
  IncludeStack s;
  auto g = s.push("dir/a.xml");
  EXPECT_TRUE(s.push("Dir/a.xml"));  // case matters
}

TEST(IncludeStack, GuardsReleaseSoSiblingsNeverSeeEachOther) {
  IncludeStack stack;
  {
    auto g = stack.push("a.json");
    ASSERT_TRUE(g);
    EXPECT_EQ(stack.size(), 1u);
  }
  EXPECT_EQ(stack.size(), 0u);
  auto again = stack.push("a.json");  // released, so no cycle
  ASSERT_TRUE(again);
  pop_include_path(*again);
  EXPECT_EQ(stack.size(), 0u);
  stack.pop();  // popping an empty stack keeps it empty
  EXPECT_EQ(stack.size(), 0u);
}

TEST(IncludeStack, NestingBeyondTheBoundIsRefusedWithTheWholeChain) {
  IncludeStack stack;
  std::vector<IncludeGuard> guards;
  for (std::size_t i = 0; i < kMaxIncludeDepth; ++i) {
    auto g = stack.push(fs::path("f").concat(std::to_string(i)));
    ASSERT_TRUE(g) << i;
    guards.push_back(std::move(*g));
  }
  auto deeper = stack.push("f64");
  ASSERT_FALSE(deeper);
  EXPECT_TRUE(deeper.error().starts_with("Include nesting deeper than 64 files:\nf0\n -> f1\n"));
  EXPECT_TRUE(deeper.error().ends_with("f63\n -> f64"));
}

TEST(IncludeStack, ASymlinkedDirectoryLeadingBackIsTheSameFile) {
  const fs::path dir = fs::temp_directory_path() / ("kv_stack_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "a.json") << "{}";
  fs::create_directory_symlink(dir, dir / "loop");
  IncludeStack stack;
  auto root = stack.push(dir / "a.json");
  ASSERT_TRUE(root);
  auto through_link = stack.push(dir / "loop" / "loop" / "a.json");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), "Cycle include detected:\n" + (dir / "a.json").string() +
                                      "\n -> " + (dir / "loop/loop/a.json").string());
  fs::remove_all(dir);
}

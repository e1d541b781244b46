#include <gtest/gtest.h>

#include <unistd.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/path/path.h"

using namespace kavel_utils;
namespace fs = std::filesystem;

namespace {
std::string cwd() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf);
}
}  // namespace

TEST(Path, NormalizeRelativeAndParent) {
  struct Case {
    const char* op;
    const char* path;
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {"norm", "a/./b/../c", "", "a/c"},
      {"norm", "../../a", "", "../../a"},
      {"norm", "/../a", "", "/a"},  // ".." never climbs above the root
      {"norm", "a/..", "", ""},
      {"norm", "a//b/", "", "a/b"},
      {"norm", "./a/../../b", "", "../b"},
      {"rel", "/a/b", "/a/c/d", "../../b"},
      {"rel", "/a/b", "/a/b", "."},
      {"rel", "x/y", "a/b", "x/y"},  // no shared first component
      {"rel", "/x", "/a", "../x"},   // only the root is shared
      {"rel", "a/./b", "", "a/b"},   // empty base: the normalised path
      {"rel", "../a/b", "../c", "../a/b"},
      {"parent", "file.obj", "", ""},
      {"parent", "/a/b", "", "/a"},
      {"parent", "/a", "", "/"},
      {"parent", "a/b/", "", "a"},
  };
  for (const Case& c : cases) {
    fs::path got;
    if (std::string_view(c.op) == "norm") got = normalize_path(c.path);
    if (std::string_view(c.op) == "rel") got = relative_path(c.path, c.base);
    if (std::string_view(c.op) == "parent") got = parent_dir(c.path);
    EXPECT_EQ(got.native(), c.want) << c.op << " " << c.path << " base " << c.base;
  }
}

TEST(Path, ParentOfRootOrEmptyIsFatal) {
  for (const char* p : {"/", "", "//"}) {
    try {
      parent_dir(p);
      ADD_FAILURE() << "no fatal error for '" << p << "'";
    } catch (const Fatal& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Path has no parent: ") + p);
    }
  }
}

TEST(Path, AbsolutePath) {
  fs::path empty;
  auto r = absolute_path(empty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Failed to absolute: : cannot make an empty path absolute");
  EXPECT_TRUE(empty.empty());

  fs::path rel = "x/../a.obj";
  ASSERT_TRUE(absolute_path(rel));
  EXPECT_EQ(rel.native(), cwd() + "/x/../a.obj");
}

TEST(Path, RelativeOrAbsolute) {
  struct Case {
    const char* path;
    const char* base;
    std::string want;
  };
  const Case cases[] = {
      {"/assets/meshes/a.obj", "/assets", "meshes/a.obj"},
      {"/x/./a.obj", "assets", "/x/./a.obj"},  // absolute path, relative base: as given
      {"a.obj", "/assets", cwd() + "/a.obj"},  // against the working directory
      {"meshes\\sub\\..\\a.obj", "meshes", "a.obj"},
      {"x/a.obj", "y/z", "../../x/a.obj"},
      {"a/b", "a/./b", ""},
      {"/a", "/a", "."},
      {"a.obj", "../assets", cwd() + "/a.obj"},
      {"models//a.obj/", "./models", "a.obj"},
  };
  for (const Case& c : cases) {
    auto r = relative_or_absolute_path(c.path, c.base);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->native(), c.want) << c.path << " base " << c.base;
  }
  auto err = relative_or_absolute_path("", "/assets");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().context, "Failed to absolute");
  EXPECT_EQ(err.error().reason, "cannot make an empty path absolute");
}

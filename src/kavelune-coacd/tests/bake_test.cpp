#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "kavelune-coacd/bake/runner.h"

namespace {

using namespace kavelune_coacd;
namespace fs = std::filesystem;

// A cube as OBJ text, with an object line per name (empty: "o " alone).
std::string cube_obj(const std::vector<std::string>& objects) {
  std::ostringstream s;
  int base = 0;
  for (const std::string& name : objects) {
    s << "o " << name << "\n";
    for (int k = 0; k < 8; ++k)
      s << "v " << (k & 1) << ' ' << ((k >> 1) & 1) << ' ' << ((k >> 2) & 1) << "\n";
    const int f[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (auto& t : f)
      s << "f " << t[0] + base + 1 << ' ' << t[1] + base + 1 << ' ' << t[2] + base + 1 << "\n";
    base += 8;
  }
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kavelune-bake-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& rel, const std::string& text) const {
    const fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  fs::path path_;
};

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Bake, DefaultFolderExplicitFilesAndOutputErrors) {
  TempDir d;
  const fs::path chair = d.write("meshes/chair.obj", cube_obj({"body"}));
  auto r = run_bake(chair.string(), BakeOptions{});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  ASSERT_EQ((*r)[0].meshes.size(), 1u);
  const MeshReport& m = (*r)[0].meshes[0];
  EXPECT_EQ(m.name, "chair");
  EXPECT_EQ(m.skipped_reason, "");
  EXPECT_EQ(m.part_files, std::vector<std::string>{"convex_parts/chair_convex.obj"});
  const std::string obj = read_text(d.path() / "meshes/convex_parts/chair_convex.obj");
  EXPECT_EQ(obj.rfind("o chair_convex\ng chair_convex\nv ", 0), 0u);

  BakeOptions stl;
  stl.output = (d.path() / "out/result.STL").string();
  auto s = run_bake(chair.string(), stl);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)[0].meshes[0].part_files, std::vector<std::string>{"result.STL"});
  const std::string stl_text = read_text(d.path() / "out/result.STL");
  EXPECT_EQ(stl_text.rfind("solid chair_convex\n  facet normal ", 0), 0u);
  EXPECT_NE(stl_text.find("\n    outer loop\n      vertex "), std::string::npos);
  EXPECT_EQ(stl_text.substr(stl_text.size() - 22), "endsolid chair_convex\n");

  BakeOptions ply;
  ply.output = "result.ply";
  EXPECT_EQ(run_bake(chair.string(), ply).error().message(),
            "output 'result.ply' has unsupported extension '.ply'; only .obj and .stl are "
            "supported for explicit "
            "file output");
  BakeOptions to_file;
  to_file.output = "result.obj";
  EXPECT_EQ(
      run_bake(d.path().string(), to_file).error().message(),
      "directory input cannot target explicit file 'result.obj'; pass a directory output instead");
}

TEST(Bake, DryRunNamesAndFileLevelErrors) {
  TempDir d;
  const fs::path multi = d.write("m.obj", cube_obj({"a", "a", ""}));
  BakeOptions dry;
  dry.dry_run = true;
  auto r = run_bake(multi.string(), dry);
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (const MeshReport& m : (*r)[0].meshes) {
    names.push_back(m.name);
    EXPECT_EQ(m.part_count, 1u);
    EXPECT_EQ(m.part_files, std::vector<std::string>{"convex_parts/m_convex.obj"});
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a_1", "model_2"}));
  EXPECT_FALSE(fs::exists(d.path() / "convex_parts"));

  const std::pair<std::string, std::string> bad[] = {
      {"notes.txt", "unsupported mesh format '.txt' (only .obj/.stl)"},
      {"noext", "mesh file has no extension"},
      {"broken.stl", "failed to read STL: failed to fill whole buffer"},
  };
  for (const auto& [name, error] : bad) {
    const fs::path p = d.write(name, "x");
    auto f = run_bake(p.string(), dry);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)[0].fatal_error, error);
  }
  auto missing = run_bake((d.path() / "gone.stl").string(), dry);
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)[0].fatal_error->rfind("failed to read STL: read_to_buf failed: ", 0), 0u);
}

TEST(Bake, DirectoryWalkMirrorsIntoOutputDirectoryAndEndsOnLinkLoops) {
  TempDir d;
  const fs::path in = d.path() / "assets";
  d.write("assets/a/b.obj", cube_obj({"x"}));
  d.write("assets/x.OBJ", cube_obj({"y"}));
  d.write("assets/y.txt", "not a mesh");
  fs::create_directory_symlink(in, in / "a" / "loop");
  BakeOptions opt;
  opt.output = (d.path() / "out").string() + "/";
  auto r = run_bake(in.string(), opt);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].path, in / "a" / "b.obj");
  EXPECT_EQ((*r)[0].meshes[0].part_files, std::vector<std::string>{"a/b_convex.obj"});
  EXPECT_TRUE(fs::exists(d.path() / "out/a/b_convex.obj"));
  EXPECT_EQ((*r)[1].path, in / "x.OBJ");
  // The same with the input directory written with a trailing slash.
  opt.output = (d.path() / "out2").string();
  auto again = run_bake(in.string() + "/", opt);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].meshes[0].part_files, std::vector<std::string>{"a/b_convex.obj"});
}

TEST(BakePersist, NamesOffsetsNumbersAndDegenerateNormals) {
  ConvexPart tri;
  tri.vertices = {{1e-7, -0.0, 1.0}, {0.1, 0.5, -0.25}, {1000000, 0, 0}};
  tri.triangles = {{0, 1, 2}};
  std::vector<MeshParts> meshes = {{"chair", {tri, tri, tri}}, {"leg", {tri}}};
  const std::string obj = render_obj(meshes);
  EXPECT_NE(obj.find("v 0.0000001 -0 1\nv 0.1 0.5 -0.25\nv 1000000 0 0\n"), std::string::npos);
  EXPECT_NE(obj.find("o chair_convex_2\ng chair_convex_2\n"), std::string::npos);
  EXPECT_NE(obj.find("o chair_convex_1\ng chair_convex_1\nv 0.0000001 -0 1\nv 0.1 0.5 -0.25\nv "
                     "1000000 0 0\nf 4 5 6\n"),
            std::string::npos);
  EXPECT_NE(obj.find("o leg_convex\n"), std::string::npos);
  ConvexPart flat;
  flat.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  flat.triangles = {{0, 1, 2}};
  EXPECT_NE(render_stl({{"f", {flat}}}).find("  facet normal 0 0 0\n"), std::string::npos);

  BakeOutput file{BakeOutput::Kind::OutputFile, "x.obj", BakeFormat::Obj};
  EXPECT_EQ(persist_convex_parts(file, "", "", meshes).error().message(),
            "mesh file '' has no usable stem for naming convex parts");
  EXPECT_EQ(planned_output_name(
                BakeOutput{BakeOutput::Kind::OutputDirectory, "out", BakeFormat::Obj}, "a/b.stl"),
            "a/b_convex.obj");
  EXPECT_EQ(planned_output_name(
                BakeOutput{BakeOutput::Kind::OutputDirectory, "out", BakeFormat::Obj}, "b.stl"),
            "b_convex.obj");
}

}  // namespace

// A flat copy of a 7-dof arm (meshes beside the file) has the hinge and slide
// counts of MuJoCo's own URDF loader, the oracle.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "urdf2kvx/urdf2kvx.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;

// A binary STL of a small tetrahedron.
void write_tetra_stl(const fs::path& p) {
  const float v[4][3] = {{0, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}, {0, 0, 0.05f}};
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  std::string out(80, '\0');
  const std::uint32_t n = 4;
  out.append(reinterpret_cast<const char*>(&n), 4);
  for (const auto& f : faces) {
    const float normal[3] = {0, 0, 0};
    out.append(reinterpret_cast<const char*>(normal), 12);
    for (int k : f) out.append(reinterpret_cast<const char*>(v[k]), 12);
    out.append(2, '\0');
  }
  std::ofstream(p, std::ios::binary) << out;
}

// Seven moving joints (five revolute, one continuous, one prismatic) and a
// fixed tool frame; every link a mesh visual and collision.
std::string arm_urdf(std::string_view mesh_prefix) {
  const char* kinds[] = {"revolute",  "revolute", "continuous", "revolute",
                         "prismatic", "revolute", "revolute",   "fixed"};
  std::string xml = "<robot name='arm'>";
  for (int i = 0; i <= 8; ++i) {
    const std::string mesh = std::string(mesh_prefix) + "link" + std::to_string(i) + ".stl";
    xml += "<link name='link" + std::to_string(i) +
           "'><inertial><mass value='1'/><inertia ixx='0.01' ixy='0' ixz='0' iyy='0.01' iyz='0' "
           "izz='0.01'/></inertial><visual><geometry><mesh filename='" +
           mesh + "'/></geometry></visual><collision><geometry><mesh filename='" + mesh +
           "'/></geometry></collision></link>";
    if (i == 0) continue;
    xml += "<joint name='j" + std::to_string(i) + "' type='" + kinds[i - 1] +
           "'><parent link='link" + std::to_string(i - 1) + "'/><child link='link" +
           std::to_string(i) + "'/><origin xyz='0 0 0.1'/><axis xyz='0 0 1'/>" +
           "<limit lower='-1' upper='1' effort='10' velocity='1'/></joint>";
  }
  return xml + "</robot>";
}

void count(const bsd::Link& l, int& hinges, int& slides) {
  for (const bsd::Joint& j : l.joints) {
    if (j.type_ == bsd::JointType::Revolute) ++hinges;
    if (j.type_ == bsd::JointType::Slide) ++slides;
  }
  for (const bsd::Link& c : l.children) count(c, hinges, slides);
}

TEST(UrdfMujocoOracle, FlatArmJointCounts) {
  const fs::path dir =
      fs::temp_directory_path() / ("urdf-oracle-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  for (int i = 0; i <= 8; ++i) write_tetra_stl(dir / ("link" + std::to_string(i) + ".stl"));
  const std::string xml = arm_urdf("");
  std::ofstream(dir / "arm.urdf") << xml;

  auto w = urdf::load_urdf_quiet(xml, dir / "arm.urdf", common_compiler::file_asset_reader());
  ASSERT_TRUE(w) << w.error().text();
  int hinges = 0, slides = 0;
  for (const bsd::Body& b : w->world.hierarchy.bodies) count(b.link, hinges, slides);
  EXPECT_EQ(hinges, 6);
  EXPECT_EQ(slides, 1);
  EXPECT_EQ(w->world.actuators.size(), 7u);
  EXPECT_EQ(w->world.assets.meshes.size(), 9u);

#ifdef KAVEL_HAVE_MUJOCO
  char error[1000] = "";
  mjModel* m = mj_loadXML((dir / "arm.urdf").c_str(), nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  int mj_hinges = 0, mj_slides = 0;
  for (int j = 0; j < m->njnt; ++j) {
    if (m->jnt_type[j] == mjJNT_HINGE) ++mj_hinges;
    if (m->jnt_type[j] == mjJNT_SLIDE) ++mj_slides;
  }
  mj_deleteModel(m);
  EXPECT_EQ(hinges, mj_hinges);
  EXPECT_EQ(slides, mj_slides);
#endif
  fs::remove_all(dir);
}

}  // namespace

// World validation: the first repeated name of the first namespace in check
// order, splat asset references, and the asset catalogue checks.
#include <gtest/gtest.h>

#include "brevant-scene-descriptor/asset_checks.h"
#include "brevant-scene-descriptor/world_checks.h"

using namespace brevant_scene_descriptor;

namespace {

std::string message(const std::expected<void, std::string>& r) {
  return r ? "ok" : r.error();
}

template <class T>
T named(const char* name) {
  T t{};
  if (name != nullptr) t.name = name;
  return t;
}

Link link(const char* name) {
  return named<Link>(name);
}

// Body 0: root "base" with children "arm" (child "hand") and an unnamed link.
World two_level_world() {
  World w;
  Body body;
  body.link = link("base");
  Link arm = link("arm");
  arm.children.push_back(link("hand"));
  body.link.children.push_back(arm);
  body.link.children.push_back(link(nullptr));
  w.hierarchy.bodies.push_back(body);
  return w;
}

Link& arm(World& w) {
  return w.hierarchy.bodies[0].link.children[0];
}
Link& hand(World& w) {
  return arm(w).children[0];
}
Link& unnamed(World& w) {
  return w.hierarchy.bodies[0].link.children[1];
}

}  // namespace

TEST(WorldChecks, DuplicateNamesPerNamespace) {
  struct Case {
    const char* what;
    void (*edit)(World&);
    const char* expected;
  };
  const Case cases[] = {
      {"no names", [](World& w) { w.actuators.resize(2); }, "ok"},
      {"actuators",
       [](World& w) {
         w.actuators = {named<Actuator>("x"), named<Actuator>("x")};
       },
       "Duplicate actuator name found: `x`, at indices 0 and 1"},
      {"sensors of two kinds",
       [](World& w) {
         w.sensors.subtree = {named<SubtreeSensor>("s")};
         w.sensors.lidar = {named<LidarSensor>("a"), named<LidarSensor>("b"),
                            named<LidarSensor>("s")};
       },
       "Duplicate sensor name found: `s`, in subtree sensor at index 0 and lidar sensor at index "
       "2"},
      {"equalities",
       [](World& w) {
         w.equality_constraint_set.connects = {named<EqualityConnect>("e")};
         w.equality_constraint_set.welds = {named<EqualityWeld>("e")};
       },
       "Duplicate equality constraint name found: `e`, in connect constraint at index 0 and weld "
       "constraint at index 0"},
      {"plug-in instances",
       [](World& w) {
         Plugin p;
         p.name = "pid";
         p.instances = {{"i", {}}, {"j", {}}, {"i", {}}};
         w.extension.plugins["pid"] = p;
       },
       "Plugin 'pid' has duplicate instance name: `i`, at indices 0 and 2"},
      {"an actuator and a tendon share a name",
       [](World& w) {
         w.actuators = {named<Actuator>("t")};
         w.tendon_set.joint_tendons = {named<JointTendon>("t")};
       },
       "ok"},
      {"tendons",
       [](World& w) {
         w.tendon_set.joint_tendons = {named<JointTendon>("t"), named<JointTendon>("t")};
       },
       "Duplicate tendon name found: `t`, at indices 0 and 1"},
      {"keyframe reported before geom",
       [](World& w) {
         w.keyframes = {named<Keyframe>("k"), named<Keyframe>("k")};
         w.hierarchy.geoms = {named<Geometry>("g"), named<Geometry>("g")};
       },
       "Duplicate keyframe name found: `k`, at indices 0 and 1"},
      {"joints",
       [](World& w) {
         arm(w).joints = {named<Joint>("j")};
         unnamed(w).joints = {named<Joint>("j")};
       },
       "Duplicate joint name found: `j`, in link 'arm' and link '<unnamed>'"},
      {"world geoms",
       [](World& w) {
         w.hierarchy.geoms = {named<Geometry>("g"), named<Geometry>("g")};
       },
       "Duplicate geom name found: `g`, in 'world' and 'world'"},
      {"world and link geom",
       [](World& w) {
         w.hierarchy.geoms = {named<Geometry>("g")};
         arm(w).geoms = {named<Geometry>("g")};
       },
       "Duplicate geom name found: `g`, in 'world' and 'arm'"},
      {"a geom and a site share a name",
       [](World& w) {
         arm(w).geoms = {named<Geometry>("n")};
         arm(w).sites = {named<Site>("n")};
       },
       "ok"},
      {"sites, pre-order",
       [](World& w) {
         hand(w).sites = {named<Site>("s")};
         unnamed(w).sites = {named<Site>("s")};
       },
       "Duplicate site name found: `s`, in 'hand' and '<unnamed>'"},
      {"links in two bodies",
       [](World& w) {
         Body b;
         b.link = link("arm");
         w.hierarchy.bodies.push_back(b);
       },
       "Duplicate link name found: `arm`, previous occurrence in 'root'"},
      {"cameras",
       [](World& w) {
         w.hierarchy.cameras = {named<Camera>("c")};
         hand(w).cameras = {named<Camera>("c")};
       },
       "Duplicate camera name found: `c`, in 'world' and 'hand'"},
      {"lights",
       [](World& w) {
         w.hierarchy.lights = {named<Light>("l"), named<Light>("l")};
       },
       "Duplicate light name found: `l`, in 'world' and 'world'"},
      {"splats",
       [](World& w) {
         arm(w).gaussian_splats = {named<GaussianSplat>("g")};
         hand(w).gaussian_splats = {named<GaussianSplat>("g")};
       },
       "Duplicate Gaussian splat name found: `g`, in 'arm' and 'hand'"},
  };
  for (const Case& c : cases) {
    World w = two_level_world();
    c.edit(w);
    EXPECT_EQ(message(check_duplicate_names(w)), c.expected) << c.what;
  }
}

TEST(WorldChecks, SplatAssetsWorldLevelFirst) {
  World w = two_level_world();
  EXPECT_EQ(message(check_gaussian_splat_assets(w)), "ok");  // no splats, no catalogue
  GaussianSplat on_link;
  on_link.asset = "ghost";
  hand(w).gaussian_splats = {on_link};
  EXPECT_EQ(message(check_gaussian_splat_assets(w)),
            "Gaussian splat '<unnamed>' references unknown asset 'ghost'.");
  GaussianSplat wing = named<GaussianSplat>("wing");
  wing.asset = "other";
  w.hierarchy.gaussian_splats = {wing};
  EXPECT_EQ(message(check_gaussian_splat_assets(w)),
            "Gaussian splat 'wing' references unknown asset 'other'.");
  w.assets.gaussian_clouds["other"] = {};
  w.assets.gaussian_clouds["ghost"] = {};
  EXPECT_EQ(message(check_gaussian_splat_assets(w)), "ok");
}

TEST(AssetChecks, MeshesBeforeCloudsAndCloudExtensions) {
  AssetSpecs a;
  GaussianCloudSpec cloud;
  for (auto [path, expected] : {
           std::pair{"scans/room.PLY", "ok"},
           std::pair{"scans/room.gcloud", "ok"},
           std::pair{"", "Gaussian cloud path must not be empty."},
           std::pair{"scans/room.obj",
                     "Gaussian cloud path 'scans/room.obj' must use .ply or .gcloud extension."},
           std::pair{"scans.ply/room",
                     "Gaussian cloud path 'scans.ply/room' must use .ply or .gcloud extension."},
       }) {
    cloud.source.path = path;
    a.gaussian_clouds["c"] = cloud;
    EXPECT_EQ(message(validate_asset_specs(a)), expected) << path;
  }
  MeshData data;
  data.name = "tri";
  data.vertices.resize(3);
  data.normal = VecArray<Vec3f>(2);
  MeshAsset mesh;
  mesh.source.value = MeshSource::Buffer{data};
  a.meshes["m"] = mesh;
  EXPECT_EQ(message(validate_asset_specs(a)),
            "Mesh 'tri' has inconsistent normal length: 2, expected 3");
  mesh.source.value = MeshSource::Path{"tri.obj", {}};  // files are not looked at
  a.meshes["m"] = mesh;
  a.gaussian_clouds.clear();
  EXPECT_EQ(message(validate_asset_specs(a)), "ok");
}

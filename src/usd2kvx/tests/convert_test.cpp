// The converter's failures, its unsupported-feature report, the link trees
// with their joints, welds and actuators, and the physics scene.
#include <cmath>
#include <limits>
#include <numbers>

#include "kavel-log/testing/log_check.h"
#include "usd2kvx/tests/fixture.h"

namespace {

using namespace usd2kvx_test;
using bsd::ActuatorType;

constexpr const char* kBodies = R"(
def Xform "W" {
    def Xform "A" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
    def Xform "B" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
    def Xform "C" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
    def Xform "D" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
    def Xform "X" {}
)";

TEST(UsdConvert, FailuresNameTheFileAndThePrim) {
  struct Case {
    std::string body;
    std::string text;  // "<src>" stands for the file
  };
  const Case cases[] = {
      {R"(def PhysicsRevoluteJoint "j1" { rel physics:body0 = </W/A>
            rel physics:body1 = </W/B> }
          def PhysicsRevoluteJoint "j2" { rel physics:body0 = </W/A>
            rel physics:body1 = </W/B> })",
       "<src>: joint /W/j2 forms a residual non-excluded cycle"},
      {R"(def PhysicsRevoluteJoint "J" { rel physics:body0 = </W/X> })",
       "<src>: joint /W/J target /W/X is not a collected rigid body"},
      {R"(def PhysicsRevoluteJoint "J" {})", "<src>: joint /W/J has world/world endpoints"},
      {R"(def PhysicsRevoluteJoint "J" { rel physics:body0 = </W/A>
            rel physics:body1 = </W/A> })",
       "<src>: joint /W/J has identical endpoints /W/A"},
      {R"(def PhysicsRevoluteJoint "J" { rel physics:body0 = </W/A>
            rel physics:body1 = </W/B>
            bool physics:excludeFromArticulation = true })",
       "<src>: enabled excluded joint /W/J must be PhysicsFixedJoint, found PhysicsRevoluteJoint"},
      {R"(def Mesh "M" { point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1] })",
       "faceVertexCounts exceeds faceVertexIndices on mesh /W/M"},
      {R"(def Mesh "M" { point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, -1, 2] })",
       "negative faceVertexIndices value on mesh /W/M"},
      {R"(def Mesh "M" { point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
            int[] faceVertexCounts = [-3]
            int[] faceVertexIndices = [0, 1, 2] })",
       "negative faceVertexCounts value on mesh /W/M"},
      // A whole mesh may not name a point it lacks, subsets or not.
      {R"(def Mesh "m" { point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 7] })",
       "mesh vertex index 7 is out of range for mesh /W/m"},
      {R"(def Mesh "M" (prepend apiSchemas = ["PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"]) {
            uniform token physics:approximation = "sdf" })",
       "unsupported mesh collision approximation sdf on /W/M"},
      {R"(def Mesh "M" (prepend apiSchemas = ["PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"]) {
            uniform token physics:approximation = "boundingCube"
            point3f[] points = []
            int[] faceVertexCounts = []
            int[] faceVertexIndices = [] })",
       "mesh collision approximation boundingCube requires non-empty points on /W/M"},
      {R"(def Mesh "M" { point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
            int[] faceVertexCounts = [3, 3]
            int[] faceVertexIndices = [0, 1, 2, 0, 2, 1]
            def GeomSubset "a" { uniform token familyName = "materialBind"
              int[] indices = [0, 1] }
            def GeomSubset "b" { uniform token familyName = "materialBind"
              int[] indices = [1] } })",
       "overlapping GeomSubset face index 1 on mesh /W/M"},
      {R"(def Mesh "M" { point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            def GeomSubset "a" { uniform token familyName = "materialBind"
              int[] indices = [9] } })",
       "GeomSubset face index 9 is out of range for mesh /W/M"},
      {R"(def Cube "Flat" (prepend apiSchemas = ["PhysicsCollisionAPI"]) {
            double3 xformOp:scale = (1, 0, 1)
            uniform token[] xformOpOrder = ["xformOp:scale"] })",
       "failed to decompose world transform for /W/Flat: cannot decompose singular USD transform"},
  };
  for (const Case& c : cases) {
    Dir d;
    auto r = convert(d, std::string(kBodies) + c.body + "\n}\n");
    ASSERT_FALSE(r) << c.text;
    std::string want = c.text;
    if (want.starts_with("<src>")) want.replace(0, 5, d.path("s.usda"));
    EXPECT_EQ(r.error(), want);
  }
}

TEST(UsdConvert, UnsupportedFeaturesAreCountedInOneWarning) {
  Dir d;
  kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "usd2kvx_rs::diagnostic",
                                       "unsupported USD features ignored: total=3\n"
                                       "  - unsupported PhysicsFilteredPairsAPI.filteredPairs=2\n"
                                       "  - unsupported physics:density=1");
  auto r = convert(d, R"(
def Xform "Robot" (prepend apiSchemas = ["PhysicsArticulationRootAPI", "PhysicsFilteredPairsAPI"]) {
    rel physics:filteredPairs = </B>
}
def Xform "B" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]) {
    float physics:density = 5
    def Sphere "s" (prepend apiSchemas = ["PhysicsCollisionAPI", "PhysicsFilteredPairsAPI"]) {
        rel physics:filteredPairs = </B>
    }
}
)");
  ASSERT_TRUE(r) << r.error();
  const std::string src = d.path("s.usda");
  EXPECT_EQ(r->unsupported.details_text(),
            "unsupported USD feature details:\n"
            "  - unsupported PhysicsFilteredPairsAPI.filteredPairs in " +
                src +
                "#/B/s, collision-level filtered pairs cannot be represented by KVX link pairs\n"
                "  - unsupported PhysicsFilteredPairsAPI.filteredPairs in " +
                src +
                "#/Robot, articulation-level filtered pairs cannot be represented by KVX link "
                "pairs\n"
                "  - unsupported physics:density in " +
                src + "#/B, density-to-mass conversion is deferred");
}

TEST(UsdConvert, OccurrencesCountButReaderItemsCountOnce) {
  usd2kvx::UsdDiag diag("f.usda");
  diag.note("/J", usd2kvx::UsdNote::UnsupportedJoint, "PhysicsDistanceJoint");
  diag.note("/J", usd2kvx::UsdNote::UnsupportedJoint, "PhysicsDistanceJoint");
  const brevant_usd_scene::UsdUnsupportedList items = {
      {"/B", "PhysxRigidBodyAPI", "physxRigidBody:linearDamping"},
      {"/B", "PhysxRigidBodyAPI", "physxRigidBody:linearDamping"},
      {"/C", "PhysxRigidBodyAPI", "physxRigidBody:linearDamping"}};
  diag.note_reader_items(items);
  diag.note_reader_items(items);
  EXPECT_EQ(diag.summary_text(),
            "unsupported USD features ignored: total=4\n"
            "  - unsupported PhysicsDistanceJoint=2\n"
            "  - unsupported physxRigidBody:linearDamping=2");
  EXPECT_EQ(diag.details_text(),
            "unsupported USD feature details:\n"
            "  - unsupported PhysicsDistanceJoint in f.usda#/J, unsupported physics joint ignored "
            "(x2)\n"
            "  - unsupported physxRigidBody:linearDamping in f.usda#/B\n"
            "  - unsupported physxRigidBody:linearDamping in f.usda#/C");
  EXPECT_EQ(usd2kvx::UsdDiag("f").summary_text(), "");
}

// Kinds b, a, b: one warning counting them in byte order, then one debug
// line per diagnostic in list order; an empty list logs nothing.
TEST(UsdConvert, CompositionDiagnosticLogLines) {
  using kavel_log::Level;
  kavel_log::testing::CaptureLog log(Level::Debug, "usd2kvx_rs");
  usd2kvx::log_usd_composition_diagnostics("/d/s.usda", {});
  EXPECT_TRUE(log.messages(Level::Warn).empty());
  {
    kavel_log::testing::ExpectLog warned(Level::Warn, "usd2kvx_rs");
    usd2kvx::log_usd_composition_diagnostics(
        "/d/s.usda", {{"UnresolvedLayer", "m1", "UnresolvedLayer { asset_path: a }"},
                      {"ArcCycle", "m2", std::nullopt},
                      {"UnresolvedLayer", "m3", "UnresolvedLayer { asset_path: b }"}});
  }
  EXPECT_EQ(log.messages(Level::Warn),
            (std::vector<std::string>{"USD composition diagnostics reported for `/d/s.usda`: "
                                      "total=3\n  - ArcCycle=1\n  - UnresolvedLayer=2"}));
  EXPECT_EQ(log.messages(Level::Debug),
            (std::vector<std::string>{
                "USD composition diagnostic for `/d/s.usda`: kind=UnresolvedLayer, message=m1, "
                "detail=UnresolvedLayer { asset_path: a }",
                "USD composition diagnostic for `/d/s.usda`: kind=ArcCycle, message=m2",
                "USD composition diagnostic for `/d/s.usda`: kind=UnresolvedLayer, message=m3, "
                "detail=UnresolvedLayer { asset_path: b }"}));
}

// A revolute joint's drive becomes its actuator; the kinds by the drive.
TEST(UsdConvert, DrivesBecomeActuators) {
  struct Case {
    const char* joint;
    const char* drive;  // attributes of the drive instance, "" for none
    ActuatorType expected;
    std::optional<bsd::Range> ctrl, force;
  };
  const float s = 0.017453292f;
  const float half_pi = -90.0f * s;
  const Case cases[] = {
      {"PhysicsRevoluteJoint", "stiffness = 100\n float drive:angular:physics:damping = 10",
       ActuatorType{ActuatorType::Position{{100 / s, 10 / s, bsd::DampingType::Kv, 0}}},
       bsd::Range{half_pi, -half_pi}, std::nullopt},
      {"PhysicsRevoluteJoint", "damping = 10", ActuatorType{ActuatorType::Velocity{10 / s}},
       std::nullopt, std::nullopt},
      {"PhysicsRevoluteJoint", "", ActuatorType{ActuatorType::Motor{}}, std::nullopt, std::nullopt},
      {"PhysicsPrismaticJoint", "stiffness = 50",
       ActuatorType{ActuatorType::Position{{50, 0, bsd::DampingType::Kv, 0}}}, bsd::Range{-90, 90},
       std::nullopt},
      {"PhysicsRevoluteJoint", "maxForce = 3.4028235e38", ActuatorType{ActuatorType::Motor{}},
       std::nullopt, std::nullopt},
      {"PhysicsRevoluteJoint", "maxForce = 0", ActuatorType{ActuatorType::Motor{}},
       bsd::Range{-0.0f, 0}, bsd::Range{-0.0f, 0}},
  };
  for (const Case& c : cases) {
    Dir d;
    const bool prismatic = std::string(c.joint) == "PhysicsPrismaticJoint";
    const std::string drive = *c.drive
                                  ? std::string("float drive:") +
                                        (prismatic ? "linear" : "angular") + ":physics:" + c.drive
                                  : "";
    auto r = convert(d, std::string(kBodies) + "def " + c.joint +
                            R"( "J" (prepend apiSchemas = ["PhysicsDriveAPI:)" +
                            (prismatic ? "linear" : "angular") + R"("]) {
        rel physics:body1 = </W/A>
        float physics:lowerLimit = -90
        float physics:upperLimit = 90
        )" + drive + "\n}\n}\n");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->world.actuators.size(), 1u) << c.drive;
    const bsd::Actuator& a = r->world.actuators[0];
    EXPECT_EQ(a.name, "/W/J_actuator");
    EXPECT_EQ(a.target.value.index(), 1u);  // the joint form
    EXPECT_EQ(a.actuator_type, c.expected) << c.drive;
    EXPECT_EQ(a.ctrlrange, c.ctrl) << c.drive;
    EXPECT_EQ(a.forcerange, c.force) << c.drive;
    EXPECT_EQ(a.gear, (std::array<float, 6>{1, 0, 0, 0, 0, 0}));
    const bsd::Link* l = find_link(r->world, "/W/A");
    ASSERT_TRUE(l && l->joints.size() == 1);
    const bsd::Range limit = prismatic ? bsd::Range{-90, 90} : bsd::Range{half_pi, -half_pi};
    EXPECT_EQ(l->joints[0].pos_limit, limit);
  }
  EXPECT_NEAR(100 / s, 5729.58, 0.01);
}

TEST(UsdConvert, DriveAndLimitSettingsThatStayBehindAreReported) {
  Dir d;
  kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "usd2kvx_rs::diagnostic", "total=7");
  auto r = convert(d, std::string(kBodies) + R"(
def PhysicsRevoluteJoint "J" (prepend apiSchemas = ["PhysicsDriveAPI:linear", "PhysicsDriveAPI:angular", "PhysicsLimitAPI:rotX"]) {
    rel physics:body1 = </W/A>
    float drive:linear:physics:stiffness = 3
    token drive:linear:physics:type = "force"
    token drive:angular:physics:type = "acceleration"
    float drive:angular:physics:maxForce = 7
    float limit:rotX:physics:low = -1
    float limit:rotX:physics:high = 1
}
def PhysicsSphericalJoint "S" {
    rel physics:body0 = </W/A>
    rel physics:body1 = </W/B>
    float physics:coneAngle0Limit = 400
    float physics:coneAngle1Limit = 45
}
}
)");
  ASSERT_TRUE(r) << r.error();
  const auto& f = r->unsupported.features();
  const std::map<std::string, std::uint64_t> want = {
      {"PhysicsDriveAPI:linear", 1},         {"drive:linear:physics:type", 1},
      {"drive:linear:physics:stiffness", 1}, {"drive:angular:physics:type", 1},
      {"PhysicsLimitAPI:rotX", 1},           {"limit:rotX:physics:low", 1},
      {"limit:rotX:physics:high", 1}};
  EXPECT_EQ(f, want);
  // An unconverted drive type leaves a motor bounded by the drive's force.
  const bsd::Actuator& a = r->world.actuators.at(0);
  EXPECT_EQ(a.actuator_type, ActuatorType{ActuatorType::Motor{}});
  EXPECT_EQ(a.ctrlrange, (bsd::Range{-7, 7}));
  EXPECT_EQ(a.forcerange, a.ctrlrange);
  // The ball joint takes its smallest valid cone angle, and no actuator.
  EXPECT_EQ(r->world.actuators.size(), 1u);
  const bsd::Link* b = find_link(r->world, "/W/B");
  ASSERT_TRUE(b && b->joints.size() == 1);
  EXPECT_EQ(b->joints[0].type_, bsd::JointType::Ball);
  EXPECT_FALSE(b->joints[0].name);
  EXPECT_EQ(b->joints[0].pos_limit, (bsd::Range{-45 * 0.017453292f, 45 * 0.017453292f}));
}

TEST(UsdConvert, JointsOrientIntoTreesFromTheWorldAndFloatingRoots) {
  Dir d;
  kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "usd2kvx_rs::diagnostic",
                                       "PhysicsDistanceJoint=1");
  auto r = convert(d, std::string(kBodies) + R"(
def PhysicsRevoluteJoint "down" {
    rel physics:body0 = </W/B>
    uniform token physics:axis = "Y"
    point3f physics:localPos0 = (0, 0, 0.5)
    float physics:lowerLimit = -1
    float physics:upperLimit = 2
}
def PhysicsRevoluteJoint "ab" { rel physics:body0 = </W/B>
    rel physics:body1 = </W/A> }
def PhysicsJoint "g" { rel physics:body1 = </W/D> }
def PhysicsDistanceJoint "dist" { rel physics:body0 = </W/C>
    rel physics:body1 = </W/D> }
def PhysicsRevoluteJoint "off" { bool physics:jointEnabled = false
    rel physics:body0 = </W/X> }
}
)");
  ASSERT_TRUE(r) << r.error();
  const auto& bodies = r->world.hierarchy.bodies;
  ASSERT_EQ(bodies.size(), 3u);
  // B hangs from the world by a joint walked from its body0 side: the axis
  // is negated, the limits are not, and the joint turns about localPos0.
  EXPECT_EQ(bodies[0].link.name, "/W/B");
  EXPECT_FALSE(bodies[0].free);
  const bsd::Joint& j = bodies[0].link.joints.at(0);
  EXPECT_EQ(j.axis, (bsd::Vec3f{{0, -1, 0}}));
  EXPECT_FLOAT_EQ(j.pos_limit.lower, -1 * 0.017453292f);
  EXPECT_FLOAT_EQ(j.pos_limit.upper, 2 * 0.017453292f);
  EXPECT_EQ(j.pos, (bsd::Vec3f{{0, 0, 0.5f}}));
  ASSERT_EQ(bodies[0].link.children.size(), 1u);
  EXPECT_EQ(bodies[0].link.children[0].name, "/W/A");
  // C and D float; D's free joint is named by the generic joint.
  EXPECT_EQ(bodies[1].link.name, "/W/C");
  EXPECT_EQ(bodies[1].free, (bsd::FreeJoint{}));
  EXPECT_EQ(bodies[2].free->name, "/W/g");
  EXPECT_EQ(r->unsupported.features().at("PhysicsDistanceJoint"), 1u);
  EXPECT_EQ(r->world.collision_ignores.link_pairs,
            (std::vector<std::array<std::string, 2>>{{"/W/A", "/W/B"}, {"/W/C", "/W/D"}}));
}

TEST(UsdConvert, ExcludedFixedJointClosesTheLoopAsAWeld) {
  Dir d;
  auto r = convert(d, std::string(kBodies) + R"(
def PhysicsRevoluteJoint "j1" { rel physics:body1 = </W/A> }
def PhysicsRevoluteJoint "j2" { rel physics:body0 = </W/A>
    rel physics:body1 = </W/B> }
def PhysicsRevoluteJoint "j3" { rel physics:body0 = </W/B>
    rel physics:body1 = </W/C> }
def PhysicsFixedJoint "close" { rel physics:body1 = </W/C>
    bool physics:excludeFromArticulation = true
    point3f physics:localPos0 = (1, 2, 3)
    point3f physics:localPos1 = (0, 0, 1)
    quatf physics:localRot1 = (0, 0, 0, 1) }
}
)");
  ASSERT_TRUE(r) << r.error();
  const auto& welds = r->world.equality_constraint_set.welds;
  ASSERT_EQ(welds.size(), 1u);
  EXPECT_EQ(welds[0].name, "/W/close");
  EXPECT_TRUE(welds[0].active);
  EXPECT_EQ(welds[0].spring.spring, (bsd::StiffnessDamping{2500, 100}));
  EXPECT_EQ(welds[0].spring.impedance, (bsd::Impedance{1, 1, 0.001f, 0.5f, 2}));
  const auto& la = std::get<bsd::WeldConstraintType::LinkAnchor>(welds[0].weld_type.value);
  EXPECT_EQ(la.link_a, "/W/C");
  EXPECT_FALSE(la.link_b);
  EXPECT_EQ(la.anchor, (bsd::Vec3f{{1, 2, 3}}));
  // translation of the first side, then its rotation times the second's
  // conjugate, real part first
  EXPECT_EQ(la.relative_pose, (std::array<float, 7>{0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(la.torque_scale, 1);
  const bsd::Link* c = find_link(r->world, "/W/C");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->joints.size(), 1u);
  EXPECT_EQ(r->world.hierarchy.bodies.size(), 2u);  // the A-B-C chain and the free D
}

TEST(UsdConvert, LoopOfFixedJointsFailsAsAResidualCycle) {
  Dir d;
  auto r = convert(d, std::string(kBodies) + R"(
def PhysicsFixedJoint "ab" { rel physics:body0 = </W/A>
    rel physics:body1 = </W/B> }
def PhysicsFixedJoint "ba" { rel physics:body0 = </W/B>
    rel physics:body1 = </W/A> }
}
)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), d.path("s.usda") + ": joint /W/ba forms a residual non-excluded cycle");
}

TEST(UsdConvert, LinksTakeMassFlagsAndFiltersFromTheirBodies) {
  Dir d;
  auto r = convert(d, R"(
def Xform "b" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI", "PhysxRigidBodyAPI"]) {
    float physics:mass = 0
    float3 physics:diagonalInertia = (1, 2, 3)
    quatf physics:principalAxes = (0, 0, 0, 0)
    bool physxRigidBody:disableGravity = true
    rel physics:filteredPairs = [</b>, </a>]
}
def Xform "a" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI", "PhysicsFilteredPairsAPI"]) {
    float physics:mass = 2
    float3 physics:diagonalInertia = (1, 0, 1)
    bool physics:kinematicEnabled = true
    rel physics:filteredPairs = </b>
}
)");
  ASSERT_TRUE(r) << r.error();
  const auto& bodies = r->world.hierarchy.bodies;
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].link.name, "/a");
  EXPECT_FALSE(bodies[0].free) << "kinematic";
  EXPECT_EQ(bodies[0].link.inertial.mass, 2.0f);
  EXPECT_FALSE(bodies[0].link.inertial.diag_inertia);
  EXPECT_EQ(bodies[1].link.name, "/b");
  EXPECT_FALSE(bodies[1].link.inertial.mass);
  EXPECT_EQ(bodies[1].link.inertial.diag_inertia, (bsd::Vec3f{{1, 2, 3}}));
  EXPECT_EQ(bodies[1].link.inertial.orientation, bsd::Quatf{});
  EXPECT_EQ(bodies[1].link.gravcomp, 1.0f);
  EXPECT_EQ(r->world.collision_ignores.link_pairs,
            (std::vector<std::array<std::string, 2>>{{"/a", "/b"}}));
}

TEST(UsdConvert, PhysicsSceneSetsGravityAndRate) {
  struct Case {
    std::string up, scene;
    std::optional<std::array<float, 3>> gravity;
    float timestep;
  };
  const Case cases[] = {
      {"Z", "float physxScene:timeStepsPerSecond = 60", std::array<float, 3>{0, 0, -9.81f},
       1.0f / 60},
      {"Z", "vector3f physics:gravityDirection = (0, 0, -2)\nfloat physics:gravityMagnitude = 9.81",
       std::array<float, 3>{0, 0, -9.81f}, 0.01f},
      {"Y", "", std::array<float, 3>{0, -9.81f, 0}, 0.01f},
      {"Y", "float physics:gravityMagnitude = -inf", std::array<float, 3>{0, -9.81f, 0}, 0.01f},
      {"X", "vector3f physics:gravityDirection = (0, 0, 0)\nfloat physics:gravityMagnitude = 1",
       std::array<float, 3>{-1, 0, 0}, 0.01f},
      {"Z", "float physics:gravityMagnitude = 0", std::array<float, 3>{0, 0, 0}, 0.01f},
      {"Z", "float physics:gravityMagnitude = -3\nfloat physxScene:timeStepsPerSecond = 0",
       std::nullopt, 0.01f},
  };
  for (const Case& c : cases) {
    Dir d;
    auto r = usd2kvx::convert_usd_stage(
        d.write("s.usda", "#usda 1.0\n(\n upAxis = \"" + c.up + "\"\n)\n" +
                              R"(def PhysicsScene "S" (prepend apiSchemas = ["PhysxSceneAPI"]) {
)" + c.scene + "\n}\n"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->world.simulate_option.gravity, c.gravity) << c.scene;
    EXPECT_EQ(r->world.simulate_option.timestep, c.timestep) << c.scene;
  }
  EXPECT_EQ(1.0f / 60, 0.016666668f);
  Dir d;
  auto none = convert(d, "def Xform \"X\" {}\n");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->world.simulate_option.gravity);
}

}  // namespace

namespace {

using namespace usd2kvx_test;

// Stage units stay as authored, and a long chain converts without
// recursion over its depth.
TEST(UsdConvert, CentimetreStageAndLongChain) {
  Dir d;
  auto cm = usd2kvx::convert_usd_stage(d.write("s.usda", R"(#usda 1.0
(
    metersPerUnit = 0.01
)
def Xform "b" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {
    double3 xformOp:translate = (0, 0, 100)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)"));
  ASSERT_TRUE(cm) << cm.error();
  EXPECT_EQ(cm->world.hierarchy.bodies.at(0).link.local_translation, (bsd::Vec3f{{0, 0, 100}}));

  constexpr int kDepth = 5000;
  std::string chain;
  for (int i = 0; i < kDepth; ++i) {
    chain += "def Xform \"b" + std::to_string(i) +
             "\" (prepend apiSchemas = [\"PhysicsRigidBodyAPI\"]) {}\n"
             "def PhysicsFixedJoint \"j" +
             std::to_string(i) + "\" { " +
             (i ? "rel physics:body0 = </b" + std::to_string(i - 1) + ">\n" : "") +
             "rel physics:body1 = </b" + std::to_string(i) + "> }\n";
  }
  auto deep = convert(d, chain);
  ASSERT_TRUE(deep) << deep.error();
  ASSERT_EQ(deep->world.hierarchy.bodies.size(), 1u);
  const bsd::Link* l = &deep->world.hierarchy.bodies[0].link;
  int depth = 1;
  while (!l->children.empty()) l = &l->children[0], ++depth;
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(l->name, "/b" + std::to_string(kDepth - 1));
}

}  // namespace

namespace {

using namespace usd2kvx_test;

// Self-collisions switched off on an articulation land on its topmost link.
TEST(UsdConvert, ArticulationSelfCollisionFlagOnTheTopLink) {
  Dir d;
  auto r = convert(d, R"(
def Xform "Robot" (prepend apiSchemas = ["PhysicsArticulationRootAPI", "PhysxArticulationAPI"]) {
    bool physxArticulation:enabledSelfCollisions = false
    def Xform "a" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
    def Xform "b" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
    def PhysicsRevoluteJoint "j" { rel physics:body0 = </Robot/a>
        rel physics:body1 = </Robot/b> }
}
def Xform "loose" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
)");
  ASSERT_TRUE(r) << r.error();
  const bsd::Link* a = find_link(r->world, "/Robot/a");
  ASSERT_TRUE(a && a->children.size() == 1);
  EXPECT_TRUE(a->disable_self_collision);
  EXPECT_FALSE(a->children[0].disable_self_collision);
  EXPECT_FALSE(find_link(r->world, "/loose")->disable_self_collision);
}

}  // namespace

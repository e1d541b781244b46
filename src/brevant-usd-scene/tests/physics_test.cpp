#include <gtest/gtest.h>

#include "brevant-usd-scene/scan.h"
#include "fixture.h"

using namespace brevant_usd_scene;
using usd_scene_test::Files;
using usd_scene_test::open_text;

TEST(UsdJoint, ClassificationTable) {
  using T = UsdJointKind::Tag;
  struct Case {
    const char* type;
    std::optional<T> tag;
  } cases[] = {
      {"PhysicsJoint", T::Joint},
      {"PhysicsFixedJoint", T::Fixed},
      {"PhysicsRevoluteJoint", T::Revolute},
      {"PhysicsPrismaticJoint", T::Prismatic},
      {"PhysicsSphericalJoint", T::Spherical},
      {"PhysicsDistanceJoint", T::Distance},
      {"PhysicsFooJoint", T::Custom},
      {"FooJoint", std::nullopt},
      {"Physics", std::nullopt},
      {"Xform", std::nullopt},
  };
  for (auto& c : cases) {
    auto k = classify_usd_joint_type(c.type);
    EXPECT_EQ(k ? std::optional<T>(k->tag) : std::nullopt, c.tag) << c.type;
  }
}

TEST(UsdJoint, DefaultsInstancesAndNotes) {
  Files f;
  auto s = open_text(f, R"(def PhysicsRevoluteJoint "Plain" {}
def PhysicsFooJoint "J" (
    prepend apiSchemas = ["PhysicsDriveAPI:angular", "PhysicsLimitAPI:rotX", "PhysicsDriveAPI"]
)
{
    float drive:angular:physics:stiffness = 10
    token drive:angular:physics:type = "force"
    float limit:rotX:physics:low = -1
    float physics:breakForce = 1000
    float physics:breakTorque = inf
    int physics:lowerLimit = -45
    float[] physics:upperLimit = [1]
    string physics:axis = "Y"
    int physics:jointEnabled = 0
    bool physics:collisionEnabled = false
    quatf physics:localRot0 = (0.5, 0.5, 0.5, 0.5)
    rel physics:body0 = </Plain>
}
def Xform "X" {}
)");
  UsdUnsupportedList notes;
  auto plain = **read_usd_joint(s, "/Plain", notes);
  EXPECT_EQ(plain.kind.tag, UsdJointKind::Tag::Revolute);
  EXPECT_FALSE(plain.body0 || plain.body1 || plain.axis || plain.collision_enabled ||
               plain.articulation_root);
  EXPECT_TRUE(plain.joint_enabled);
  EXPECT_EQ(plain.local_rot0, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_TRUE(notes.empty());

  auto j = **read_usd_joint(s, "/J", notes);
  EXPECT_EQ(j.kind, (UsdJointKind{UsdJointKind::Tag::Custom, "PhysicsFooJoint"}));
  ASSERT_EQ(j.drives.size(), 1u);
  EXPECT_EQ(j.drives[0].instance, "angular");
  EXPECT_EQ(j.drives[0].stiffness, 10.0);
  EXPECT_EQ(j.drives[0].drive_type, "force");
  EXPECT_FALSE(j.drives[0].damping);
  ASSERT_EQ(j.limits.size(), 1u);
  EXPECT_EQ(j.limits[0].low, -1.0);
  EXPECT_EQ(j.lower_limit, -45.0);
  EXPECT_FALSE(j.upper_limit);
  EXPECT_EQ(j.axis, UsdJointAxis::Y);
  EXPECT_TRUE(j.joint_enabled);
  EXPECT_EQ(j.collision_enabled, false);
  EXPECT_EQ(j.local_rot0, (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(j.body0, "/Plain");
  EXPECT_EQ(notes, (UsdUnsupportedList{{"/J", "PhysicsJoint", "physics:breakForce"}}));
  EXPECT_FALSE(*read_usd_joint(s, "/X", notes));
}

TEST(UsdJoint, ErrorsOfTargetsAxesAndInstances) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"def PhysicsRevoluteJoint \"J\" { rel physics:body1 = [</A>, </B>] }",
       "joint relationship /J.physics:body1 has 2 targets; expected zero or one"},
      {"def PhysicsRevoluteJoint \"J\" { token physics:axis = \"y\" }",
       "invalid physics joint axis y on /J.physics:axis; expected X, Y, or Z"},
      {"def PhysicsRevoluteJoint \"J\" (prepend apiSchemas = [\"PhysicsLimitAPI:rotX\", "
       "\"PhysicsLimitAPI:\"]) {}",
       "multiple-apply API schema PhysicsLimitAPI: on prim /J has empty instance name"},
      // a named kind reads instances first, a custom one its relationships first
      {"def PhysicsRevoluteJoint \"J\" (prepend apiSchemas = [\"PhysicsDriveAPI:\"]) { rel "
       "physics:body0 = [</A>, </B>] }",
       "multiple-apply API schema PhysicsDriveAPI: on prim /J has empty instance name"},
      {"def PhysicsFooJoint \"J\" (prepend apiSchemas = [\"PhysicsDriveAPI:\"]) { rel "
       "physics:body0 = [</A>, </B>] }",
       "joint relationship /J.physics:body0 has 2 targets; expected zero or one"},
  };
  for (auto& c : cases) {
    Files f;
    auto s = open_text(f, std::string(c.body) + "\ndef \"A\" {}\ndef \"B\" {}\n");
    UsdUnsupportedList notes;
    auto j = read_usd_joint(s, "/J", notes);
    ASSERT_FALSE(j) << c.error;
    EXPECT_EQ(j.error().text(), c.error);
  }
}

TEST(UsdRigidBody, NotesMassRulesAndApproximation) {
  Files f;
  auto s = open_text(
      f, R"(def Xform "NotBody" (prepend apiSchemas = ["PhysxRigidBodyAPI", "PhysicsMassAPI"]) {
    float physxRigidBody:linearDamping = 1
}
def Xform "Body" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysxRigidBodyAPI", "PhysicsMassAPI", "PhysicsCollisionAPI"]) {
    float3 physics:velocity = (1, 0, 0)
    bool physics:startsAsleep = true
    float physxRigidBody:cfmScale = 1
    float physxRigidBody:linearDamping = 1
    float physics:mass = 0
    float physics:density = 2.5
    float3 physics:centerOfMass = (1, 2, inf)
    float3 physics:diagonalInertia = (0, 0, 1)
    quatf physics:principalAxes = (0, 0, 0, 0)
    int physics:kinematicEnabled = 1
}
def Mesh "Hull" (prepend apiSchemas = ["PhysicsMeshCollisionAPI"]) {
    token physics:approximation = "sdf"
    float physxCollider:restOffset = 0
}
def Mesh "Bad" (prepend apiSchemas = ["PhysicsMeshCollisionAPI"]) {
    token physics:approximation = "ConvexHull"
}
)");
  UsdUnsupportedList notes;
  EXPECT_FALSE(*read_usd_rigid_body_api(s, "/NotBody", notes));
  EXPECT_TRUE(notes.empty());
  auto body = **read_usd_rigid_body_api(s, "/Body", notes);
  EXPECT_EQ(notes, (UsdUnsupportedList{
                       {"/Body", "PhysicsRigidBodyAPI", "physics:startsAsleep"},
                       {"/Body", "PhysicsRigidBodyAPI", "physics:velocity"},
                       {"/Body", "PhysxRigidBodyAPI", "physxRigidBody:linearDamping"},
                       {"/Body", "PhysxRigidBodyAPI", "physxRigidBody:cfmScale"},
                   }));
  ASSERT_TRUE(body.mass);
  EXPECT_FALSE(body.mass->mass);
  EXPECT_EQ(body.mass->density, 2.5);
  EXPECT_FALSE(body.mass->center_of_mass);
  EXPECT_EQ(body.mass->diagonal_inertia, (std::array<double, 3>{0, 0, 1}));
  EXPECT_FALSE(body.mass->principal_axes);
  EXPECT_FALSE(body.kinematic_enabled);
  ASSERT_TRUE(body.collider);
  EXPECT_EQ(body.collider->collision_enabled, true);
  EXPECT_FALSE(body.collider->approximation);
  EXPECT_TRUE(body.collider->mass);  // the same mass values a second time

  notes.clear();
  auto hull = **read_usd_collision_api(s, "/Hull", notes);
  EXPECT_EQ(hull.approximation, UsdCollisionApproximation::Sdf);
  EXPECT_FALSE(hull.collision_enabled);
  EXPECT_EQ(
      notes,
      (UsdUnsupportedList{{"/Hull", "LegacyPhysxColliderAttrs", "physxCollider:restOffset"}}));
  EXPECT_EQ(read_usd_collision_api(s, "/Bad", notes).error().text(),
            "invalid PhysicsMeshCollisionAPI physics:approximation token ConvexHull on /Bad");
}

TEST(UsdStageScan, FirstSceneRootsAndMetadata) {
  Files f;
  auto s = open_text(f, R"((
    upAxis = "Z"
    metersPerUnit = 0.01
)
def PhysicsScene "Scene" (prepend apiSchemas = ["PhysxSceneAPI", "PhysicsArticulationRootAPI"]) {
    int physxScene:timeStepsPerSecond = 120
    token physxScene:solverType = "TGS"
    bool physxScene:enableCCD = true
    double3 physics:gravityDirection = (0, 0, -1)
    float physics:gravityMagnitude = 9.81
}
def PhysicsScene "Second" { float physics:gravityMagnitude = 1 }
def Xform "Robot" (prepend apiSchemas = ["PhysicsArticulationRootAPI", "PhysxArticulationAPI", "PhysicsFilteredPairsAPI"]) {
    uint physxArticulation:solverPositionIterationCount = 32
    float physxArticulation:solverVelocityIterationCount = 4
}
def Xform "Body" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsArticulationRootAPI"]) {}
def PhysicsFixedJoint "J" (prepend apiSchemas = ["PhysicsArticulationRootAPI"]) {}
)");
  UsdUnsupportedList notes;
  auto scan = *scan_usd_stage_prims(s, notes);
  EXPECT_EQ(scan.physics_scene_path, "/Scene");
  ASSERT_TRUE(scan.physics_scene);
  EXPECT_EQ(scan.physics_scene->time_steps_per_second, 120.0);
  EXPECT_EQ(scan.physics_scene->gravity_magnitude, static_cast<double>(9.81f));
  EXPECT_EQ(scan.physics_scene->gravity_direction, (std::array<double, 3>{0, 0, -1}));
  EXPECT_EQ(notes, (UsdUnsupportedList{{"/Scene", "PhysxSceneAPI", "physxScene:solverType"},
                                       {"/Scene", "PhysxSceneAPI", "physxScene:enableCCD"}}));
  ASSERT_EQ(scan.articulation_roots.size(), 2u);
  EXPECT_EQ(scan.articulation_roots[0].prim_path, "/Scene");
  EXPECT_EQ(scan.articulation_roots[1].prim_path, "/Robot");
  EXPECT_EQ(scan.articulation_roots[1].solver_position_iteration_count, 32);
  EXPECT_FALSE(scan.articulation_roots[1].solver_velocity_iteration_count);
  EXPECT_EQ(scan.articulation_roots[1].filtered_pairs, std::vector<std::string>{});
  EXPECT_EQ(scan.up_axis, "Z");
  EXPECT_EQ(scan.meters_per_unit, 0.01);
  EXPECT_EQ(scan.root_prim_names,
            (std::vector<std::string>{"Scene", "Second", "Robot", "Body", "J"}));
}

TEST(UsdPhysicsMaterial, SchemasGateFieldsAndNotes) {
  Files f;
  auto s = open_text(f, R"(def Material "None" { float physics:dynamicFriction = 1 }
def Material "M" (prepend apiSchemas = ["PhysicsMaterialAPI", "PhysxMaterialAPI"]) {
    int physics:staticFriction = 1
    token physics:restitution = "x"
    token physxMaterial:dampingCombineMode = "max"
    token physxMaterial:frictionCombineMode = "min"
    int physxMaterial:compliantContactAccelerationSpring = 1
}
)");
  UsdUnsupportedList notes;
  EXPECT_FALSE(*read_usd_physics_material(s, "/None", notes));
  auto m = **read_usd_physics_material(s, "/M", notes);
  EXPECT_EQ(m.static_friction, 1.0);
  EXPECT_FALSE(m.restitution);
  EXPECT_FALSE(m.compliant_contact_acceleration_spring);
  EXPECT_EQ(notes,
            (UsdUnsupportedList{{"/M", "PhysxMaterialAPI", "physxMaterial:frictionCombineMode"},
                                {"/M", "PhysxMaterialAPI", "physxMaterial:dampingCombineMode"}}));
}

TEST(UsdRigidBody, NineteenPhysxNotesInTableOrder) {
  const char* names[] = {"linearDamping",
                         "angularDamping",
                         "maxLinearVelocity",
                         "maxAngularVelocity",
                         "sleepThreshold",
                         "stabilizationThreshold",
                         "maxDepenetrationVelocity",
                         "maxContactImpulse",
                         "solverPositionIterationCount",
                         "solverVelocityIterationCount",
                         "enableCCD",
                         "enableSpeculativeCCD",
                         "retainAccelerations",
                         "enableGyroscopicForces",
                         "solveContact",
                         "lockedPosAxis",
                         "lockedRotAxis",
                         "contactSlopCoefficient",
                         "cfmScale"};
  std::string body =
      "def Xform \"B\" (prepend apiSchemas = [\"PhysicsRigidBodyAPI\", \"PhysxRigidBodyAPI\"]) {\n";
  // authored in reverse: the notes still follow the table
  for (int i = 18; i >= 0; --i) body += std::string(" float physxRigidBody:") + names[i] + " = 1\n";
  Files f;
  auto s = open_text(f, body + "}\n");
  UsdUnsupportedList notes;
  ASSERT_TRUE(read_usd_rigid_body_api(s, "/B", notes));
  ASSERT_EQ(notes.size(), 19u);
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(notes[i], (UsdUnsupportedFeature{"/B", "PhysxRigidBodyAPI",
                                               std::string("physxRigidBody:") + names[i]}));
  }
}

TEST(UsdStageScan, AFailingArticulationRootFailsTheScan) {
  Files f;
  auto s = open_text(
      f,
      R"(def Xform "R" (prepend apiSchemas = ["PhysicsArticulationRootAPI", "PhysxArticulationAPI"]) {
    uint64 physxArticulation:solverPositionIterationCount = 18446744073709551615
})");
  UsdUnsupportedList notes;
  auto scan = scan_usd_stage_prims(s, notes);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().text(),
            "integer attribute /R.physxArticulation:solverPositionIterationCount is out of i64 "
            "range: 18446744073709551615");
}

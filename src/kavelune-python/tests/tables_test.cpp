// The class, function, member and exception tables against their
// declarations: counts per module, the departing flags, and every text
// signature character for character.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "kavelune-python/tables/class_rows.h"
#include "kavelune-python/tables/module_rows.h"

namespace kavelune_python::tables {
namespace {

TEST(ClassRows, CountsPerModule) {
  std::map<std::string, int> counts;
  std::set<std::pair<std::string_view, std::string_view>> unique;
  for (const ClassRow& r : class_rows()) {
    ++counts[std::string(r.module)];
    EXPECT_TRUE(unique.emplace(r.module, r.name).second) << r.name;
  }
  const std::map<std::string, int> expected{{"kavelune", 36},
                                            {"kavelune.low", 47},
                                            {"kavelune.ik", 3},
                                            {"kavelune.osc", 1},
                                            {"kavelune.planner", 18},
                                            {"kavelune.render", 13},
                                            {"kavelune.render.widgets", 2},
                                            {"kavelune.render._exper", 1},
                                            {"kavelune.coacd", 3},
                                            {"kavelune.kvx", 2}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(class_rows().size(), 126u);
  // The two Mocap classes are distinct rows.
  EXPECT_NE(find_class_row("kavelune", "Mocap"), find_class_row("kavelune.low", "Mocap"));
}

TEST(ClassRows, DepartingFlags) {
  std::set<std::string> subclassable, dicts, collected, constructors;
  std::map<std::string, std::string> bases;
  for (const ClassRow& r : class_rows()) {
    const std::string name(r.name);
    if (r.subclassable) subclassable.insert(name);
    if (r.has_dict) dicts.insert(name);
    if (r.garbage_collected) collected.insert(name);
    if (r.has_constructor) constructors.insert(std::string(r.module) + "." + name);
    if (!r.base.empty()) bases[name] = std::string(r.base);
    if (!r.base.empty()) {
      EXPECT_NE(find_class_row(r.module, r.base), nullptr) << r.name;
    }
  }
  EXPECT_EQ(subclassable, (std::set<std::string>{"Geom", "Actuator", "PlanGoal", "PositionGoal",
                                                 "OrientationGoal"}));
  EXPECT_EQ(dicts, (std::set<std::string>{"Options", "RenderOpt"}));
  EXPECT_EQ(collected, (std::set<std::string>{"RenderApp"}));
  EXPECT_EQ(constructors.size(), 20u);
  for (const char* c : {"kavelune.SceneData",
                        "kavelune.TerrainScanner",
                        "kavelune.DisjointIndices",
                        "kavelune.low.Ray",
                        "kavelune.low.RaycastInfo",
                        "kavelune.ik.IkChain",
                        "kavelune.ik.GaussNewtonSolver",
                        "kavelune.ik.DlsSolver",
                        "kavelune.osc.OscSolver",
                        "kavelune.planner.MotionPlanner",
                        "kavelune.planner.MotionPlanRequest",
                        "kavelune.planner.JointGoal",
                        "kavelune.planner.CartesianGoal",
                        "kavelune.planner.PointPositionGoal",
                        "kavelune.planner.QuaternionOrientationGoal",
                        "kavelune.planner.FreeOrientationGoal",
                        "kavelune.render.RenderApp",
                        "kavelune.render.RenderSettings",
                        "kavelune.render.Layout",
                        "kavelune.kvx.World"}) {
    EXPECT_TRUE(constructors.contains(c)) << c;
  }
  std::map<std::string, std::string> expected_bases{
      {"JointGoal", "PlanGoal"},
      {"CartesianGoal", "PlanGoal"},
      {"PointPositionGoal", "PositionGoal"},
      {"QuaternionOrientationGoal", "OrientationGoal"},
      {"FreeOrientationGoal", "OrientationGoal"}};
  for (const char* g : {"GeomSphere", "GeomCapsule", "GeomCylinder", "GeomCuboid", "GeomEllipsoid",
                        "GeomPlane", "GeomMesh", "GeomSDF", "GeomHField", "GeomInfinitePlane"}) {
    expected_bases[g] = "Geom";
  }
  for (const char* a : {"PositionActuator", "VelocityActuator", "GeneralActuator", "MotorActuator",
                        "AdhesionActuator"}) {
    expected_bases[a] = "Actuator";
  }
  EXPECT_EQ(bases, expected_bases);
}

TEST(ClassRows, TextSignaturesExactly) {
  std::map<std::string, std::string> sigs;
  for (const ClassRow& r : class_rows()) {
    if (!r.text_signature.empty()) {
      sigs[std::string(r.module) + "." + std::string(r.name)] = std::string(r.text_signature);
    }
  }
  const std::map<std::string, std::string> expected{
      {"kavelune.SceneData", "(model, batch=...)"},
      {"kavelune.DisjointIndices", "(indices)"},
      {"kavelune.TerrainScanner",
       "(terrain, frame, offsets, alignment=\"yaw\", output=\"height\")"},
      {"kavelune.ik.IkChain", "(model, end_link, start_link=None, end_effector_offset=None)"},
      {"kavelune.ik.GaussNewtonSolver", "(max_iter=100, step_size=0.5, tolerance=1e-3)"},
      {"kavelune.ik.DlsSolver",
       "(max_iter=100, step_size=0.5, tolerance=1e-3, damping=1e-3, adaptive_damping=True)"},
      {"kavelune.osc.OscSolver",
       "(control_ori=True, uncouple_pos_ori=True, kp=None, damping_ratio=1.0, "
       "nullspace_kp=10.0)"},
      {"kavelune.low.Ray", "(origin, direction)"},
      {"kavelune.low.RaycastInfo", "(ray, max_distance=..., enable_inside_hit=False)"},
      {"kavelune.planner.JointGoal", "(dof_pos)"},
      {"kavelune.planner.CartesianGoal",
       "(position, orientation=None, position_weight=1.0, orientation_weight=None)"},
      {"kavelune.planner.PointPositionGoal", "(target, tolerance)"},
      {"kavelune.planner.QuaternionOrientationGoal", "(target, tolerance)"},
      {"kavelune.planner.FreeOrientationGoal", "()"},
      {"kavelune.planner.MotionPlanRequest",
       "(goal, num_ik_seeds=64, ik_max_iter=100, ik_damping=1e-3)"},
      {"kavelune.planner.MotionPlanner",
       "(chain, max_velocity=2.0, max_acceleration=10.0, max_iterations=5000, step_size=0.1, "
       "goal_bias=0.05, seed=42, max_goal_attempts=12, return_end_effector_waypoints=False, "
       "max_end_effector_waypoints=512, return_trajectory_end_effector_waypoints=False)"},
      {"kavelune.render.RenderApp",
       "(log_level=\"WARN\", headless=False, fps=None, enable_render_diagnostics=False)"},
      {"kavelune.render.RenderSettings",
       "(simplify_render_mesh, enable_shadow, enable_ssao, enable_oit, "
       "share_lights_between_envs, enable_ssgi=False)"},
      {"kavelune.render.Layout",
       "(left=None, right=None, top=None, bottom=None, width=None, height=None)"},
  };
  EXPECT_EQ(sigs, expected);
}

TEST(ClassRows, DocumentationOpenings) {
  // Empty doc texts, and openings that carry a fact.
  for (const char* name : {"CameraMgr", "ContactQuery", "DisjointIndices"}) {
    EXPECT_TRUE(find_class_row("kavelune", name)->doc.empty()) << name;
  }
  for (const char* name : {"SubtreeSensorType", "TendonDamper"}) {
    EXPECT_TRUE(find_class_row("kavelune.low", name)->doc.empty()) << name;
  }
  EXPECT_TRUE(find_class_row("kavelune.ik", "DlsSolver")
                  ->doc.starts_with("Use Damped Least Squares (DLS) method to solve inverse "
                                    "kinematics problem."));
  EXPECT_TRUE(find_class_row("kavelune", "MotorActuator")
                  ->doc.starts_with("Motor actuator (MJCF ``<motor>``). Direct torque/force "
                                    "control with fixed gain = 1.0."));
  for (const ClassRow& r : class_rows()) {
    EXPECT_EQ(r.doc.find('\0'), std::string_view::npos) << r.name;
    // A doc that began with "Name(" would be read as a text signature.
    EXPECT_FALSE(r.doc.starts_with(std::string(r.name) + "(")) << r.name;
  }
}

TEST(ModuleRows, MembersFunctionsAndExceptions) {
  ASSERT_EQ(kavelune_members().size(), 56u);
  EXPECT_EQ(kavelune_members()[8].name, "coacd");
  EXPECT_EQ(kavelune_members().back().name, "low");
  int classes = 0;
  for (const ModuleMemberRow& m : kavelune_members()) {
    if (m.kind == MemberKind::Class) {
      ++classes;
      EXPECT_NE(find_class_row("kavelune", m.name), nullptr) << m.name;
    }
  }
  EXPECT_EQ(classes, 36);

  const std::map<std::string_view, std::pair<std::string_view, bool>> expected{
      {"_load_model_from_mjcf_urdf_file", {"(path)", true}},
      {"load_mjcf_str", {"(mjcf)", true}},
      {"step", {"(model, data)", true}},
      {"forward_kinematic", {"(model, data)", true}},
      {"real_dtype", {"()", false}},
      {"init_thread_pool", {"(num_threads=None, core_ids=None)", true}},
      {"_run_gs_ibl_baker", {"(args)", true}},
      {"_bake_ibl_map", {"(input_path, output_path, sample_count=1024)", true}}};
  ASSERT_EQ(kavelune_functions().size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const FunctionRow& f = kavelune_functions()[i];
    EXPECT_EQ(f.name, kavelune_members()[i].name);
    EXPECT_EQ(f.text_signature, expected.at(f.name).first) << f.name;
    EXPECT_EQ(f.releases_gil, expected.at(f.name).second) << f.name;
  }
  EXPECT_EQ(kavelune_function("load_mjcf_str").doc,
            "Load a model from a string containing MJCF data.\n\nArgs:\n   mjcf (str): The MJCF "
            "data as a string.\n\nReturns:\n   SceneModel: The loaded scene model.");

  // Each family's base comes before its members.
  ASSERT_EQ(exception_rows().size(), 12u);
  std::set<std::string_view> seen;
  for (const ExceptionRow& e : exception_rows()) {
    if (e.base != "ValueError" && e.base != "Exception") {
      EXPECT_TRUE(seen.contains(e.base)) << e.attribute;
    }
    EXPECT_TRUE(e.dotted_name.ends_with("." + std::string(e.attribute)));
    seen.insert(e.attribute);
  }
}

}  // namespace
}  // namespace kavelune_python::tables

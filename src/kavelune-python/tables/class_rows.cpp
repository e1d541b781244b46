#include "kavelune-python/tables/class_rows.h"

#include <array>

namespace kavelune_python::tables {
namespace {

constexpr std::string_view kTop = "kavelune";
constexpr std::string_view kLow = "kavelune.low";
constexpr std::string_view kIk = "kavelune.ik";
constexpr std::string_view kOsc = "kavelune.osc";
constexpr std::string_view kPlanner = "kavelune.planner";
constexpr std::string_view kRender = "kavelune.render";
constexpr std::string_view kWidgets = "kavelune.render.widgets";
constexpr std::string_view kExper = "kavelune.render._exper";
constexpr std::string_view kCoacd = "kavelune.coacd";
constexpr std::string_view kKvx = "kavelune.kvx";

constexpr ClassRow row(std::string_view module, std::string_view name, std::string_view doc) {
  return ClassRow{.name = name, .module = module, .doc = doc};
}
constexpr ClassRow sub(std::string_view module, std::string_view name, std::string_view base,
                       std::string_view doc) {
  return ClassRow{.name = name, .module = module, .base = base, .doc = doc};
}
constexpr ClassRow ctor(ClassRow r, std::string_view signature) {
  r.has_constructor = true;
  r.text_signature = signature;
  return r;
}
constexpr ClassRow open(ClassRow r) {
  r.subclassable = true;
  return r;
}
constexpr ClassRow with_dict(ClassRow r) {
  r.has_dict = true;
  return r;
}

constexpr auto kRows = std::to_array<ClassRow>({
    // kavelune
    open(
        row(kTop, "Actuator",
            "The base Actuator class provides access to common actuator properties and control.\n\n"
            "All actuator kinds share the force equation\n"
            "``force = gain * activation + bias - stiffness * position - damping * velocity``,\n"
            "where the activation comes from the control signal (possibly filtered by activation\n"
            "dynamics) and position and velocity are those of the actuator's target (for instance\n"
            "a joint's angle and velocity). The typed subclasses add parameter override methods.")),
    sub(kTop, "AdhesionActuator", "Actuator",
        "Adhesion actuator (MJCF ``<adhesion>``). Generates adhesion force on contact surfaces.\n\n"
        "It has no parameter override methods of its own: the control value scales the adhesion "
        "force."),
    row(kTop, "Body", "The Body object represents a rigid body in the scene."),
    row(kTop, "Camera", "The Camera object in the scene."),
    row(kTop, "CameraMgr", ""),
    row(kTop, "ContactQuery", ""),
    ctor(row(kTop, "DisjointIndices", ""), "(indices)"),
    row(kTop, "FloatingBase", "The FloatingBase object represents a floating base in the scene."),
    sub(kTop, "GeneralActuator", "Actuator",
        "General actuator (MJCF ``<general>``).\n\n"
        "Assuming MJCF gain type fixed and bias type affine, ``gainprm[0]`` becomes the gain,\n"
        "``biasprm[0]`` the bias, ``-biasprm[1]`` the stiffness and ``-biasprm[2]`` the damping\n"
        "(negated because the force equation subtracts stiffness * position and\n"
        "damping * velocity)."),
    open(row(kTop, "Geom",
             "The Geom object represents a geometry in the scene.\n\n"
             "This class provides access to the properties and state of a geometry in the scene.\n"
             "It allows you to retrieve information about the geom and colliders belong to it.\n\n"
             "Typed subclasses provide shape-specific properties:\n\n"
             "- :class:`GeomSphere`: spherical geometry with ``radius``\n"
             "- :class:`GeomCapsule`: capsule geometry with ``radius`` and ``half_height``\n"
             "- :class:`GeomCylinder`: cylindrical geometry with ``radius`` and ``half_height``\n"
             "- :class:`GeomCuboid`: box geometry with ``half_extents``\n"
             "- :class:`GeomEllipsoid`: ellipsoidal geometry with ``half_extents``\n"
             "- :class:`GeomPlane`: finite plane geometry\n"
             "- :class:`GeomMesh`: triangle mesh geometry with ``mesh_name`` and ``mesh_scale``\n"
             "- :class:`GeomSDF`: SDF geometry with ``mesh_name`` and ``mesh_scale``\n"
             "- :class:`GeomHField`: height field geometry with ``hfield``\n"
             "- :class:`GeomInfinitePlane`: infinite plane geometry")),
    sub(kTop, "GeomCapsule", "Geom",
        "Capsule geometry.\n\n"
        "A capsule shape defined by a radius and half-height. The total height of the\n"
        "capsule is ``2 * half_height + 2 * radius``."),
    sub(kTop, "GeomCuboid", "Geom",
        "Cuboid (box) geometry.\n\nA box shape defined by half-extents in each axis direction."),
    sub(kTop, "GeomCylinder", "Geom",
        "Cylinder geometry.\n\nA cylindrical shape defined by a radius and half-height."),
    sub(kTop, "GeomEllipsoid", "Geom",
        "Ellipsoid geometry.\n\n"
        "An ellipsoidal shape defined by semi-axis lengths in each direction."),
    sub(kTop, "GeomHField", "Geom",
        "Height field geometry.\n\n"
        "A geometry defined by a height field asset, used for terrain and elevation data."),
    sub(kTop, "GeomInfinitePlane", "Geom",
        "Infinite plane geometry.\n\nAn unbounded plane, typically used as a ground surface."),
    sub(kTop, "GeomMesh", "Geom",
        "Mesh geometry.\n\n"
        "A geometry defined by a triangle mesh asset. The mesh can optionally be scaled."),
    sub(kTop, "GeomPlane", "Geom",
        "Sized plane geometry.\n\n"
        "A finite rectangular plane defined by half-extents in x and y directions."),
    sub(kTop, "GeomSDF", "Geom",
        "SDF geometry.\n\n"
        "A geometry defined by a triangle mesh asset that is compiled into an SDF octree for "
        "collision."),
    sub(kTop, "GeomSphere", "Geom",
        "Sphere geometry.\n\nA spherical shape defined by a single radius parameter."),
    row(kTop, "HField", "The HField object represents a height field terrain in the scene."),
    row(kTop, "Joint", "The Joint object represents a joint in the scene."),
    row(kTop, "Keyframe",
        "The Keyframe object represents a keyframe in the scene.\n\n"
        "It gives the keyframe's name, simulation time, joint positions, velocities and control "
        "values."),
    row(kTop, "Link", "The Link object represents a kinematic link in the scene."),
    row(kTop, "Mocap",
        "The Mocap object represents a motion capture body in the scene.\n\n"
        "A motion-capture body takes part in collisions and applies force to other bodies but is "
        "not moved by the simulation."),
    sub(kTop, "MotorActuator", "Actuator",
        "Motor actuator (MJCF ``<motor>``). Direct torque/force control with fixed gain = 1.0.\n\n"
        "It has no parameter override methods of its own: the control value is applied directly "
        "as force."),
    with_dict(row(kTop, "Options",
                  "The Options object represents the simulation options.\n\n"
                  "It is reached as ``model.options``.")),
    sub(kTop, "PositionActuator", "Actuator",
        "Position actuator (MJCF ``<position>``).\n\n"
        "MJCF ``kp`` becomes ``kp``, which writes both gain and stiffness; MJCF ``kv`` becomes\n"
        "``kd``, which writes damping and defaults to 0."),
    row(kTop, "ReportFlags",
        "Toggles for runtime report generation, accessed via :attr:`kavelune.SceneModel.reports`."
        "\n\nReports are step-after instance-side snapshots used for debugging, visualization and "
        "queries.\nEach toggle is a model-wide persistent switch, and its report is produced from "
        "the next step on."),
    ctor(row(kTop, "SceneData", "The SceneData object represents the simulation state."),
         "(model, batch=...)"),
    row(kTop, "SceneModel", "The SceneModel object represents the entire simulation world."),
    row(kTop, "Shape", "The source shape type of a high-level geometry."),
    row(kTop, "Site", "The Site object represents a reference point or marker in the scene."),
    row(kTop, "SiteShape", "Site shape type in the simulation."),
    ctor(
        row(kTop, "TerrainScanner",
            "A scanner object for batched frame-relative terrain height sampling.\n\n"
            "Args:\n"
            "    terrain (GeomHField): The height-field geom to sample.\n"
            "    frame (Link): The reference frame whose pose drives the scan.\n"
            "    offsets (numpy.ndarray): Frame-local XY scan points, shape (N, 2).\n"
            "    alignment (str): How the frame's orientation is projected. With \"yaw\" only the\n"
            "        heading (the rotation about world Z) is used; roll and pitch are ignored.\n"
            "    output (str): \"height\" returns the world Z of the terrain surface;\n"
            "        \"clearance\" returns ``frame_z - terrain_height``, the vertical distance\n"
            "        from the frame origin down to the terrain under each scan point.\n\n"
            "All parameters are fixed at construction, so that the per-step call\n"
            "``scanner.scan(data, out=buffer)`` only reads the batched poses and writes results,\n"
            "with no argument parsing and no temporary arrays."),
        "(terrain, frame, offsets, alignment=\"yaw\", output=\"height\")"),
    sub(kTop, "VelocityActuator", "Actuator",
        "Velocity actuator (MJCF ``<velocity>``).\n\n"
        "MJCF ``kv`` becomes ``kv``, which writes both gain and damping."),

    // kavelune.low
    row(kLow, "ActuatorDesc", "Actuator description for low-level actuators."),
    row(kLow, "ActuatorTarget", "Actuator target information for low-level actuators."),
    row(kLow, "Collider", "Collider object representing a collision shape in the scene."),
    row(kLow, "ColliderBound", "Represents the bounding box of a collider."),
    row(kLow, "ColliderShape", "The runtime shape type of a low-level collider."),
    row(kLow, "CollisionMask", "Collision mask for filtering collisions between groups."),
    row(kLow, "ConstraintDebugData",
        "Debug data for simulation constraints.\n\n"
        "The counts of unilateral constraints, equality constraints and active contacts come from\n"
        "the latest constraints report; unless ``SceneModel.low.constraints_report = True`` was\n"
        "set before stepping, they keep their default values."),
    row(kLow, "ContactLowSensor", "Low-level contact sensor object."),
    row(kLow, "ContactSensorReport", "Contact sensor report type."),
    row(kLow, "ConvexHull", "Represents a convex hull computed from a set of 3D points."),
    row(kLow, "DofLimit", "Position limit information for a degree of freedom (DoF)."),
    row(kLow, "DofSpring", "Spring drive parameters for a degree of freedom (DoF)."),
    row(kLow, "DofTendon", "DoF tendon in the simulation."),
    row(kLow, "DofTendonNode", "DoF tendon node in the simulation."),
    row(kLow, "Entity",
        "Entity object representing either a link or a mocap body in the simulation."),
    row(kLow, "EqualityConnect", "Equality connect constraint in the simulation."),
    row(kLow, "EqualityJoint", "Equality constraint for joints in the simulation."),
    row(kLow, "EqualityWeld", "Equality weld constraint in the simulation."),
    row(kLow, "ForceDesc", "Force model description for constraints or limits."),
    row(kLow, "ForceType", "Enum representing different types of force models."),
    row(kLow, "FrictionLoss",
        "Friction loss information for a degree of freedom (DoF) in the simulation."),
    row(kLow, "HullPlane",
        "Represents a plane that bounds a convex hull.\n\n"
        "The plane equation is: normal \u00b7 point + offset = 0"),
    row(kLow, "IntegrationType", "Integration type for simulation."),
    row(kLow, "JointLowSensor", "Low-level joint sensor object."),
    row(kLow, "JointSensorType", "Joint sensor type for the joint sensor."),
    row(kLow, "LinkLower", "LinkLower\n\nThis class represents a link in the simulation."),
    row(kLow, "LowContact",
        "Low-level contact information between two colliders in the simulation."),
    row(kLow, "LowData", "Low-level simulation data object."),
    row(kLow, "LowSceneModel", "Low-level scene model."),
    row(kLow, "Mocap", "Mocap\n\nThis class represents a mocap body in the simulation."),
    ctor(row(kLow, "Ray", "A ray with a world-space origin and direction."), "(origin, direction)"),
    ctor(row(kLow, "RaycastInfo", "The input parameters of raycast queries."),
         "(ray, max_distance=..., enable_inside_hit=False)"),
    row(kLow, "RaycastResult", "The result returned by raycast queries."),
    row(kLow, "RefTo", "Reference to a location in the simulation."),
    row(kLow, "SensorFrame", "Sensor frame in the simulation."),
    row(kLow, "SiteLocation", "Site location in the simulation."),
    row(kLow, "SiteLowSensor", "Low-level sensor object for simulation."),
    row(kLow, "SiteSensorType", "Site sensor type in the simulation."),
    row(kLow, "SphericalLimit",
        "Position limit information for spherical (ball) joints.\n\n"
        "It limits the total angular deviation of a ball joint from its neutral orientation: a\n"
        "cone around the joint's reference axis whose limit value is the maximum rotation angle\n"
        "in radians."),
    row(kLow, "SpringParamsType", "Enum representing different types of spring parameters."),
    row(kLow, "SubtreeLowSensor", "Low-level subtree sensor object."),
    row(kLow, "SubtreeSensorType", ""),
    row(kLow, "TendonDamper", ""),
    row(kLow, "TendonFrictionlossConstraint", "Tendon friction loss constraint in the simulation."),
    row(kLow, "TendonLimitConstraint", "Tendon limit constraint in the simulation."),
    row(kLow, "TendonSpring", "Tendon spring constraint in the simulation."),
    row(kLow, "TouchLowSensor",
        "Touch sensor object in the simulation.\n\n"
        "The sensor value is a scalar representing the total normal force."),

    // kavelune.ik
    ctor(row(kIk, "DlsSolver",
             "Use Damped Least Squares (DLS) method to solve inverse kinematics problem.\n\n"
             "Args:\n"
             "    max_iter (int): Maximum number of iterations.\n"
             "    step_size (float): Step of each iteration; ignored while adaptive_damping is\n"
             "        True.\n"
             "    tolerance (float): Convergence tolerance.\n"
             "    damping (float): Initial damping of the regularisation. 1e-6 to 1e-4 is near\n"
             "        Gauss-Newton behaviour, 1e-4 to 1e-2 a good balance, 1e-2 to 1.0 more\n"
             "        stable but slower to converge.\n"
             "    adaptive_damping (bool): Adapt the damping with Levenberg-Marquardt\n"
             "        trust-region logic."),
         "(max_iter=100, step_size=0.5, tolerance=1e-3, damping=1e-3, adaptive_damping=True)"),
    ctor(row(kIk, "GaussNewtonSolver",
             "Use gauss newton iterative method to solve inverse kinematics problem.\n\n"
             "Args:\n"
             "    max_iter (int): Maximum number of iterations.\n"
             "    step_size (float): Step of each iteration.\n"
             "    tolerance (float): Convergence tolerance."),
         "(max_iter=100, step_size=0.5, tolerance=1e-3)"),
    ctor(row(kIk, "IkChain",
             "Represents a kinematic chain for inverse kinematics (IK) solving.\n\n"
             "Args:\n"
             "    model (SceneModel): The scene model.\n"
             "    end_link (str): Name of the end link.\n"
             "    start_link (str | None): Name of the start link; the root link when omitted.\n"
             "    end_effector_offset (Sequence[float] | None): A 7-element pose\n"
             "        (x, y, z, i, j, k, w) in the end link's local space; no offset when\n"
             "        omitted.\n\n"
             "Raises:\n"
             "    RuntimeError: The chain holds a joint other than a hinge or a slider."),
         "(model, end_link, start_link=None, end_effector_offset=None)"),

    // kavelune.osc
    ctor(row(kOsc, "OscSolver",
             "Operational Space Controller Solver.\n\n"
             "Pure functional interface - no internal state. The caller keeps the IkChain and the\n"
             "targets.\n\n"
             "Args:\n"
             "    control_ori (bool): Whether orientation is controlled.\n"
             "    uncouple_pos_ori (bool): Whether position and orientation are decoupled.\n"
             "    kp (float | numpy.ndarray | None): Position and orientation gains (default\n"
             "        150.0).\n"
             "    damping_ratio (float): Damping ratio of the velocity gains.\n"
             "    nullspace_kp (float): Null-space position gain."),
         "(control_ori=True, uncouple_pos_ori=True, kp=None, damping_ratio=1.0, "
         "nullspace_kp=10.0)"),

    // kavelune.planner
    ctor(sub(kPlanner, "CartesianGoal", "PlanGoal", "Cartesian goal for motion planning."),
         "(position, orientation=None, position_weight=1.0, orientation_weight=None)"),
    row(kPlanner, "CollisionFailure",
        "Collision diagnostic attached to a `start_in_collision` / `goal_in_collision` precheck "
        "failure."),
    ctor(sub(kPlanner, "FreeOrientationGoal", "OrientationGoal",
             "Free orientation constraint for position-only Cartesian goal planning."),
         "()"),
    ctor(sub(kPlanner, "JointGoal", "PlanGoal", "Joint-space goal for motion planning."),
         "(dof_pos)"),
    row(kPlanner, "JointTrajectory",
        "Time-parameterized joint trajectory returned by successful planning."),
    row(kPlanner, "JointTrajectorySamples",
        "Joint trajectory samples returned by batch sampling APIs."),
    row(kPlanner, "MotionPlanCollisionPair",
        "Collider pair reported by a motion-planning collision query.\n\n"
        "``collider_a`` and ``collider_b`` are low-level collider indices; the ``body_*`` and\n"
        "``geom_*`` fields hold the resolved link and geom names, or None when a collider has no\n"
        "named geom."),
    row(kPlanner, "MotionPlanDiagnostics",
        "Diagnostics returned by detailed motion planning APIs."),
    ctor(row(kPlanner, "MotionPlanRequest",
             "Request object for motion planning.\n\n"
             "Args:\n"
             "    goal (PlanGoal): JointGoal for joint-space planning, CartesianGoal for an\n"
             "        end-effector pose.\n"
             "    num_ik_seeds (int): IK seeds evaluated for Cartesian goals.\n"
             "    ik_max_iter (int): Maximum IK iterations for Cartesian goals.\n"
             "    ik_damping (float): Damped-least-squares IK damping."),
         "(goal, num_ik_seeds=64, ik_max_iter=100, ik_damping=1e-3)"),
    row(kPlanner, "MotionPlanResult",
        "Structured result returned by detailed motion planning APIs."),
    row(kPlanner, "MotionPlanTimings",
        "Timing breakdown returned by detailed motion planning APIs."),
    ctor(row(kPlanner, "MotionPlanner",
             "A motion planner that finds collision-free paths for a robot arm.\n\n"
             "Args:\n"
             "    chain (IkChain): The chain to plan for.\n"
             "    max_velocity (float): Maximum joint velocity (rad/s).\n"
             "    max_acceleration (float): Maximum joint acceleration (rad/s^2).\n"
             "    max_iterations (int): Maximum iterations of the rapidly-exploring random tree\n"
             "        (RRT).\n"
             "    step_size (float): RRT step in joint space.\n"
             "    goal_bias (float): Probability of sampling the goal.\n"
             "    seed (int): Seed of the random generator, for deterministic planning.\n"
             "    max_goal_attempts (int): Maximum number of collision-free goal candidates\n"
             "        tried.\n"
             "    return_end_effector_waypoints (bool): Return sampled end-effector waypoints\n"
             "        for display, at most max_end_effector_waypoints of them.\n"
             "    max_end_effector_waypoints (int): Limit of the returned waypoints.\n"
             "    return_trajectory_end_effector_waypoints (bool): Return one end-effector XYZ\n"
             "        point per stored joint-trajectory point."),
         "(chain, max_velocity=2.0, max_acceleration=10.0, max_iterations=5000, step_size=0.1, "
         "goal_bias=0.05, seed=42, max_goal_attempts=12, return_end_effector_waypoints=False, "
         "max_end_effector_waypoints=512, return_trajectory_end_effector_waypoints=False)"),
    open(row(kPlanner, "OrientationGoal", "Base class for Cartesian orientation constraints.")),
    open(row(kPlanner, "PlanGoal", "Base class for motion-planning goals.")),
    ctor(sub(kPlanner, "PointPositionGoal", "PositionGoal",
             "Point position constraint for Cartesian goal planning."),
         "(target, tolerance)"),
    open(row(kPlanner, "PositionGoal", "Base class for Cartesian position constraints.")),
    ctor(sub(kPlanner, "QuaternionOrientationGoal", "OrientationGoal",
             "Quaternion orientation constraint for Cartesian goal planning."),
         "(target, tolerance)"),
    row(kPlanner, "RejectedIkCandidateDiagnostics",
        "Diagnostics for an IK goal candidate rejected because it was in collision."),

    // kavelune.render
    row(kRender, "CaptureTask", ""),
    row(kRender, "Color",
        "A color in RGBA format, where each component is a float in the range [0.0, 1.0]."),
    row(kRender, "Image", ""),
    row(kRender, "Input", "The Input object represents the input events of the render app."),
    ctor(row(kRender, "Layout", "Layout configuration for camera viewport widgets."),
         "(left=None, right=None, top=None, bottom=None, width=None, height=None)"),
    [] {
      ClassRow r =
          ctor(row(kRender, "RenderApp",
                   "The RenderApp class is responsible for rendering the simulation scene."),
               "(log_level=\"WARN\", headless=False, fps=None, enable_render_diagnostics=False)");
      r.garbage_collected = true;
      return r;
    }(),
    row(kRender, "RenderCamera", ""),
    row(kRender, "RenderGizmos", "Gizmos module for rendering simple shapes in immediate mode."),
    with_dict(row(kRender, "RenderOpt",
                  "The RenderOpt object represents the options of the render app.")),
    ctor(row(kRender, "RenderSettings", "The global render settings for render app."),
         "(simplify_render_mesh, enable_shadow, enable_ssao, enable_oit, "
         "share_lights_between_envs, enable_ssgi=False)"),
    row(kRender, "RenderUI",
        "The RenderUI object represents the user interface of the render app."),
    row(kRender, "RenderWidgets", "Widgets module for creating UI widgets in the render window."),
    row(kRender, "SystemCamera", ""),

    // kavelune.render.widgets, kavelune.render._exper
    row(kWidgets, "CameraViewport", ""),
    row(kWidgets, "ImageWidget", ""),
    row(kExper, "Tensor",
        "This struct records metadata for a GPU buffer.\n\n"
        "It supports no direct data access and is meant to be packaged into a DLPack tensor for\n"
        "other frameworks."),

    // kavelune.coacd
    row(kCoacd, "DecomposeReport", "Aggregate report for offline CoACD decomposition."),
    row(kCoacd, "FileReport", "Per-file report for offline CoACD decomposition."),
    row(kCoacd, "MeshReport", "Per-mesh report for offline CoACD decomposition."),

    // kavelune.kvx
    row(kKvx, "DampingType",
        "How an actuator's damping is given: ``Kv`` an absolute damping coefficient,\n"
        "``Dampratio`` a ratio relative to critical damping."),
    [] {
      ClassRow r = row(kKvx, "World", "");
      r.has_constructor = true;
      r.external_doc = true;
      return r;
    }(),
});

}  // namespace

std::span<const ClassRow> class_rows() {
  return kRows;
}

const ClassRow* find_class_row(std::string_view module, std::string_view name) {
  for (const ClassRow& r : kRows) {
    if (r.module == module && r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace kavelune_python::tables

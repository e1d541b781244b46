#include "kavelune-python/tables/module_rows.h"

#include <array>
#include <string>

#include "kavel-utils/fatal.h"

namespace kavelune_python::tables {
namespace {

using K = MemberKind;

constexpr auto kMembers = std::to_array<ModuleMemberRow>({
    {"_load_model_from_mjcf_urdf_file", K::Function},
    {"load_mjcf_str", K::Function},
    {"step", K::Function},
    {"forward_kinematic", K::Function},
    {"real_dtype", K::Function},
    {"init_thread_pool", K::Function},
    {"_run_gs_ibl_baker", K::Function},
    {"_bake_ibl_map", K::Function},
    {"coacd", K::Submodule},
    {"SceneModel", K::Class},
    {"ReportFlags", K::Class},
    {"SceneData", K::Class},
    {"Options", K::Class},
    {"Body", K::Class},
    {"Link", K::Class},
    {"Geom", K::Class},
    {"GeomSphere", K::Class},
    {"GeomCapsule", K::Class},
    {"GeomCylinder", K::Class},
    {"GeomCuboid", K::Class},
    {"GeomEllipsoid", K::Class},
    {"GeomPlane", K::Class},
    {"GeomMesh", K::Class},
    {"GeomSDF", K::Class},
    {"GeomHField", K::Class},
    {"GeomInfinitePlane", K::Class},
    {"HField", K::Class},
    {"FloatingBase", K::Class},
    {"Joint", K::Class},
    {"Keyframe", K::Class},
    {"Actuator", K::Class},
    {"PositionActuator", K::Class},
    {"VelocityActuator", K::Class},
    {"GeneralActuator", K::Class},
    {"MotorActuator", K::Class},
    {"AdhesionActuator", K::Class},
    {"ActuatorOverrideError", K::Exception},
    {"ActuatorOverrideInvalidValueError", K::Exception},
    {"ActuatorOverrideUnsupportedTypeError", K::Exception},
    {"ActuatorOverrideDampingTypeError", K::Exception},
    {"Site", K::Class},
    {"SiteShape", K::Class},
    {"ContactQuery", K::Class},
    {"Mocap", K::Class},
    {"Shape", K::Class},
    {"TerrainScanner", K::Class},
    {"DisjointIndices", K::Class},
    {"kvx", K::Submodule},
    {"CameraMgr", K::Class},
    {"Camera", K::Class},
    {"render", K::Submodule},
    {"ik", K::Submodule},
    {"osc", K::Submodule},
    {"viewer", K::Submodule},
    {"planner", K::Submodule},
    {"low", K::Submodule},
});
static_assert(kMembers.size() == 56);

// Stepping a batch, loading or compiling a scene must not stall every other
// Python thread, so those entries release the GIL once their arguments are
// converted and borrowed.
const auto kFunctions = std::to_array<FunctionRow>({
    {"_load_model_from_mjcf_urdf_file", "(path)", true,
     "Internal helper for loading a MJCF or URDF model from the given file path.\n"
     "\n"
     "Args:\n"
     "    path (str): The path to the model file.\n"
     "\n"
     "Returns:\n"
     "    SceneModel: The loaded scene model."},
    {"load_mjcf_str", "(mjcf)", true,
     "Load a model from a string containing MJCF data.\n"
     "\n"
     "Args:\n"
     "   mjcf (str): The MJCF data as a string.\n"
     "\n"
     "Returns:\n"
     "   SceneModel: The loaded scene model."},
    {"step", "(model, data)", true,
     "Advance the simulation by one step.\n"
     "\n"
     "Args:\n"
     "    model (SceneModel): The scene model.\n"
     "    data (SceneData): The scene data."},
    {"forward_kinematic", "(model, data)", true,
     "Run forward kinematic only.\n"
     "\n"
     "Args:\n"
     "    model (SceneModel): The scene model.\n"
     "    data (SceneData): The scene data."},
    {"real_dtype", "()", false,
     "Get the numpy dtype name of the scalar type used by this build.\n"
     "\n"
     "Returns:\n"
     "    str: \"float32\" for the default build, \"float64\" for an f64 build.\n"
     "\n"
     "Note:\n"
     "    Floating-point arrays exchanged with the simulation follow this dtype.\n"
     "    Buffers and assertions can be aligned to the wheel width via\n"
     "    np.dtype(kavelune.real_dtype())."},
    {"init_thread_pool", "(num_threads=None, core_ids=None)", true,
     "Initialize the shared worker pool with explicit options.\n"
     "\n"
     "Must be called before any model load: the shared pool can only be initialized once per\n"
     "process, and the first step call lazy-creates it with the default policy (one worker per\n"
     "available logical CPU, with core-affinity binding). Calling again raises RuntimeError.\n"
     "\n"
     "Note:\n"
     "    Intended for benchmarking and experiments that need to control worker thread count or\n"
     "    CPU pinning. Normal usage should leave the default pool alone.\n"
     "\n"
     "Args:\n"
     "    num_threads (int | None): Number of worker threads. None or 0 uses the default logical "
     "CPU\n"
     "        count. Automatic logical-CPU pinning is used only when core_ids is also None.\n"
     "    core_ids (Sequence[int] | None): CPU core IDs to pin workers to. Worker i is bound\n"
     "        to core_ids[i % len(core_ids)]. When num_threads is greater than zero, None does "
     "not\n"
     "        change worker affinity beyond the process's existing affinity or cpuset "
     "constraints."},
    {"_run_gs_ibl_baker", "(args)", true, ""},
    {"_bake_ibl_map", "(input_path, output_path, sample_count=1024)", true, ""},
});

const auto kExceptions = std::to_array<ExceptionRow>({
    {"ActuatorOverrideError", "kavelune.ActuatorOverrideError", "ValueError",
     "Base class for actuator parameter override errors"},
    {"ActuatorOverrideInvalidValueError", "kavelune.ActuatorOverrideInvalidValueError",
     "ActuatorOverrideError", "Raised when an actuator override value is outside the valid domain"},
    {"ActuatorOverrideUnsupportedTypeError", "kavelune.ActuatorOverrideUnsupportedTypeError",
     "ActuatorOverrideError",
     "Raised when an actuator type does not support the requested override"},
    {"ActuatorOverrideDampingTypeError", "kavelune.ActuatorOverrideDampingTypeError",
     "ActuatorOverrideError",
     "Raised when the requested damping override does not match the actuator damping type"},
    {"RenderError", "kavelune.render.RenderError", "Exception", "Base class for all render errors"},
    {"RenderClosedError", "kavelune.render.RenderClosedError", "RenderError",
     "Raise when the render app is closed"},
    {"InvalidArgumentError", "kavelune.render.InvalidArgumentError", "RenderError",
     " Raise when the given arguments are invalid"},
    {"InvalidFileError", "kavelune.render.InvalidFileError", "RenderError",
     "Raise when a file to be loaded is invalid"},
    {"OtherRenderError", "kavelune.render.OtherRenderError", "RenderError", "Other render errors"},
    {"ViewerError", "kavelune.viewer.ViewerError", "Exception", "Base exception for viewer errors"},
    {"ViewerLaunchError", "kavelune.viewer.ViewerLaunchError", "ViewerError",
     "Raise when the viewer fails to launch"},
    {"ViewerInvalidArgumentError", "kavelune.viewer.ViewerInvalidArgumentError", "ViewerError",
     "Raise when invalid arguments are provided"},
});

}  // namespace

std::span<const ModuleMemberRow> kavelune_members() {
  return kMembers;
}
std::span<const FunctionRow> kavelune_functions() {
  return kFunctions;
}
std::span<const ExceptionRow> exception_rows() {
  return kExceptions;
}

const FunctionRow& kavelune_function(std::string_view name) {
  for (const FunctionRow& f : kFunctions) {
    if (f.name == name) return f;
  }
  kavel_utils::fatal("no module function named " + std::string(name));
}

}  // namespace kavelune_python::tables

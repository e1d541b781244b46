// `SceneModel`: the loader entry, the model's counts, name lists and dof
// tables, and the stepping methods. The batched array methods are added by
// scene_model_arrays.cpp.

#include <limits>

#include <pybind11/numpy.h>
#include <optional>
#include <string>
#include <vector>

#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/layer/to_python.h"
#include "kavelune-python/scene/compile_scene.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/step/world_step.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_hl::ApparentModel;

SceneModelValue make_model_value(AnySet model) {
  SceneModelValue v;
  v.uid = model.get<km::ModelUid>().value;
  v.model = std::make_shared<AnySet>(std::move(model));
  return v;
}

const ApparentModel& apparent(const ModelSelf& self) {
  return self->model->get<ApparentModel>();
}
const km::LowPhyScene& low_scene(const ModelSelf& self) {
  return self->model->get<km::LowPhyScene>();
}

std::size_t num_dof_pos(const ModelSelf& self) {
  return low_scene(self).num_dof_pos;
}
std::size_t num_dof_vel(const ModelSelf& self) {
  return low_scene(self).num_dof_vel;
}
std::size_t num_links(const ModelSelf& self) {
  return apparent(self).links.size();
}
std::size_t num_bodies(const ModelSelf& self) {
  return apparent(self).bodies.size();
}
std::size_t num_joints(const ModelSelf& self) {
  return apparent(self).joints.size();
}
// Geom records paired with their collider ranges; the shorter list decides.
std::size_t num_geoms(const ModelSelf& self) {
  const ApparentModel& am = apparent(self);
  return std::min(am.geoms.size(), am.low_geometry_maps.size());
}

template <class Records, class Name>
std::vector<std::optional<std::string>> names_of(const Records& records, Name&& name) {
  std::vector<std::optional<std::string>> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(name(r));
  return out;
}

std::vector<std::optional<std::string>> link_names(const ModelSelf& self) {
  return names_of(apparent(self).links, [](const auto& l) { return l.name; });
}
std::vector<std::optional<std::string>> body_names(const ModelSelf& self) {
  return names_of(apparent(self).bodies, [](const auto& b) { return b.name; });
}
std::vector<std::optional<std::string>> joint_names(const ModelSelf& self) {
  return names_of(apparent(self).joints, [](const auto& j) { return j.joint.name; });
}
std::vector<std::optional<std::string>> geom_names(const ModelSelf& self) {
  const ApparentModel& am = apparent(self);
  std::vector<std::optional<std::string>> out;
  for (std::size_t g = 0; g < num_geoms(self); ++g) out.push_back(am.geoms[g].geom.name);
  return out;
}

bool is_ball(const kavelune_hl::ApparentJoint& j) {
  return j.joint.type_ == kavelune_hl::bsd::JointType::Ball;
}

// One entry per joint; floating bases never appear.
template <class F>
std::vector<std::size_t> per_joint(const ModelSelf& self, F&& f) {
  std::vector<std::size_t> out;
  for (const kavelune_hl::ApparentJoint& j : apparent(self).joints) out.push_back(f(j));
  return out;
}
std::vector<std::size_t> joint_dof_pos_nums(const ModelSelf& self) {
  return per_joint(self, [](const auto& j) -> std::size_t { return is_ball(j) ? 4 : 1; });
}
std::vector<std::size_t> joint_dof_vel_nums(const ModelSelf& self) {
  return per_joint(self, [](const auto& j) -> std::size_t { return is_ball(j) ? 3 : 1; });
}
std::vector<std::size_t> joint_dof_pos_indices(const ModelSelf& self) {
  const km::LowPhyScene& scene = low_scene(self);
  return per_joint(self, [&](const auto& j) { return scene.joints.at(j.low_joint).dof_pos_index; });
}
std::vector<std::size_t> joint_dof_vel_indices(const ModelSelf& self) {
  const km::LowPhyScene& scene = low_scene(self);
  return per_joint(self, [&](const auto& j) { return scene.joints.at(j.low_joint).dof_vel_index; });
}

// Row 0 the lower limits, row 1 the upper, per joint (infinite without).
Owned joint_limits(const ModelSelf& self) {
  const auto& joints = apparent(self).joints;
  py::array_t<Real> a({py::ssize_t{2}, static_cast<py::ssize_t>(joints.size())});
  Real* o = a.mutable_data();
  for (std::size_t j = 0; j < joints.size(); ++j) {
    o[j] = joints[j].joint.pos_limit.lower;
    o[joints.size() + j] = joints[j].joint.pos_limit.upper;
  }
  return Owned{a.release().ptr()};
}

void model_step(const ModelSelf& self, const DataMut& data) {
  py_step(*self, *data);
}
void model_step_n(const ModelSelf& self, const DataMut& data, const U64& n) {
  py_step_n(*self, *data, n.value);
}
void model_forward_kinematic(const ModelSelf& self, const DataMut& data) {
  py_forward_kinematic(*self, *data);
}

}  // namespace

void check_same_model(const SceneModelValue& m, const SceneDataValue& d) {
  if (m.uid != d.model_uid) {
    throw PyRaise{PyExc_ValueError, "SceneData was made for a different SceneModel"};
  }
}

// The loader: runs without the GIL (only plain values cross).
namespace {

NewSceneModel compile_loaded(
    std::expected<brevant_scene_descriptor::World, common_compiler::LoadError> world) {
  if (!world) {
    throw PyRaise{PyExc_RuntimeError, "failed to load scene, " + world.error().text(),
                  world.error().location};
  }
  auto model = compile_scene_model(*world);
  if (!model) {
    throw PyRaise{PyExc_RuntimeError, "failed to load scene, " + model.error().message,
                  model.error().location};
  }
  return {std::move(*model)};
}

}  // namespace

NewSceneModel load_model_from_file(const PathStr& path) {
  return compile_loaded(kavelune::load_world_from_file(path.value));
}

// MJCF text without a file: relative asset paths resolve against the working
// directory and includes cannot be resolved.
NewSceneModel load_model_from_mjcf_str(const Str& mjcf) {
  return compile_loaded(
      kavelune::load_world_from_str(std::nullopt, mjcf.value, kavelune::SceneKind::Mjcf));
}

PyObject* new_scene_model(AnySet model) {
  PyObject* o = new_class_instance(scene_model_class(), make_model_value(std::move(model)));
  if (o == nullptr) kavel_utils::fatal("Failed to create PySceneModel");
  build_entity_lists(o);
  return o;
}

const ClassDecl& scene_model_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<SceneModelValue> b("kavelune", "SceneModel");
    b.property<&num_dof_pos>("num_dof_pos", "int: The number of dof positions.")
        .property<&num_dof_vel>("num_dof_vel", "int: The number of dof velocities.")
        .property<&num_links>("num_links", "int: The number of links.")
        .property<&num_bodies>("num_bodies", "int: The number of bodies.")
        .property<&num_joints>("num_joints", "int: The number of joints.")
        .property<&num_geoms>("num_geoms", "int: The number of geoms.")
        .property<&link_names>("link_names", "List[Optional[str]]: The names of all links.")
        .property<&geom_names>("geom_names", "List[Optional[str]]: The names of all geoms.")
        .property<&body_names>("body_names", "List[Optional[str]]: The names of all bodies.")
        .property<&joint_names>("joint_names", "List[Optional[str]]: The names of all joints.")
        .property<&joint_dof_pos_nums>("joint_dof_pos_nums",
                                       "List[int]: The number of dof positions of each joint.")
        .property<&joint_dof_vel_nums>("joint_dof_vel_nums",
                                       "List[int]: The number of dof velocities of each joint.")
        .property<&joint_dof_pos_indices>("joint_dof_pos_indices",
                                          "List[int]: The first dof position index of each joint.")
        .property<&joint_dof_vel_indices>("joint_dof_vel_indices",
                                          "List[int]: The first dof velocity index of each joint.")
        .property<&joint_limits>(
            "joint_limits",
            "NDArray[float]: The position limits of all joints, shape (2, num_joints): row 0 the "
            "minimum, row 1 the maximum; -inf and inf for a joint without limits.")
        .method<&model_step>(
            "step", "(data)",
            "Advance the simulation by one step using the current model and data.\n\n"
            "A batched data is simulated in parallel on the shared worker pool of `kavelune`.",
            Gil::Release)
        .method<&model_step_n>(
            "step_n", "(data, n)",
            "Advance the simulation by `n` steps using the current model and data.\n\n"
            "Args:\n"
            "    data (SceneData): Scene data.\n"
            "    n (int): Number of steps to advance the simulation.\n\n"
            "This can skip the python overhead when stepping multiple times.",
            Gil::Release)
        .method<&model_forward_kinematic>(
            "forward_kinematic", "(data)",
            "Perform forward kinematic calculations using the current model and data.\n\n"
            "It only updates the world poses of all links and bodies based on the current joint "
            "positions.",
            Gil::Release);
    add_scene_model_array_members(b);
    add_scene_model_entity_members(b);
    add_scene_model_view_members(b);
    add_scene_model_query_members(b);
    add_scene_model_actuator_members(b);
    add_scene_model_sensor_members(b);
    add_scene_model_keyframe_members(b);
    add_scene_model_geom_members(b);
    add_scene_model_site_members(b);
    add_scene_model_camera_members(b);
    add_scene_model_hfield_members(b);
    add_scene_model_low_members(b);
    return b.build();
  }();
  return decl;
}

}  // namespace kavelune_python

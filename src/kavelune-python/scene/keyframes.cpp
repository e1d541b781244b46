// `Keyframe`: one stored state of the model (positions, velocities,
// controls, an optional name and time) and its application to the selected
// worlds of a SceneData.
//
// `apply` copies the entry once, checks it against the data (the data's
// model, and every list no longer than the worlds' vectors) on the calling
// thread before any world is written, then writes each selected world with
// the runtime's per-world keyframe write. No forward kinematics: link poses
// follow at the next `forward_kinematic` or step.

#include <pybind11/numpy.h>

#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune/resource/keyframe.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

using kavelune_hl::KeyFrames;
using EntitySelf = Self<EntityValue>;
using Entry = brevant_scene_descriptor::Keyframe;

const Entry& entry(const EntitySelf& self) {
  const auto& list = model_of(self->model).model->get<KeyFrames>().keyframes;
  kavel_utils::check_index(self->index, list.size(), "keyframes");
  return list[self->index];
}

std::optional<std::string> keyframe_name(const EntitySelf& self) {
  return entry(self).name;
}
std::optional<double> keyframe_time(const EntitySelf& self) {
  const auto& t = entry(self).time;
  if (!t) return std::nullopt;
  return *t;
}
Owned array_of(const std::vector<float>& v) {
  py::array_t<Real> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}
Owned keyframe_dof_pos(const EntitySelf& self) {
  return array_of(entry(self).dof_pos);
}
Owned keyframe_dof_vel(const EntitySelf& self) {
  return array_of(entry(self).dof_vel);
}
Owned keyframe_ctrl(const EntitySelf& self) {
  return array_of(entry(self).ctrl);
}

void check_fits(std::size_t index, const char* what, std::size_t held, std::size_t worlds) {
  if (held > worlds) {
    throw PyRaise{PyExc_ValueError, "keyframe " + std::to_string(index) + " " + what + " holds " +
                                        std::to_string(held) + " values, but the worlds hold " +
                                        std::to_string(worlds)};
  }
}

void apply(const EntitySelf& self, const DataMut& data) {
  const SceneModelValue& model = model_of(self->model);
  check_same_model(model, *data);
  const Entry& e = entry(self);
  check_fits(self->index, "dof_pos", e.dof_pos.size(), data->num_dof_pos);
  check_fits(self->index, "dof_vel", e.dof_vel.size(), data->num_dof_vel);
  check_fits(self->index, "ctrl", e.ctrl.size(), data->num_ctrls);
  // One copy for every world.
  const kavelune::Keyframe k{{e.dof_pos.begin(), e.dof_pos.end()},
                             {e.dof_vel.begin(), e.dof_vel.end()},
                             {e.ctrl.begin(), e.ctrl.end()},
                             e.name,
                             e.time};
  const AnySet& m = *model.model;
  WorldsView view(*data->worlds, data->selection, true);
  run_worlds(view, [&](std::size_t, AnySet& w) { k.apply_to_world(m, w); });
}

std::size_t model_num_keyframes(const ModelSelf& self) {
  return self->model->get<KeyFrames>().keyframes.size();
}
Owned model_keyframes(const ModelSelf& self) {
  return Owned{new_list(self->keyframes)};
}

}  // namespace

const ClassDecl& keyframe_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EntityValue> b("kavelune", "Keyframe");
    b.field<&EntityValue::model>("model", "SceneModel: The scene model this keyframe belongs to.")
        .field<&EntityValue::index>("index", "int: The index of the keyframe in the keyframe list.")
        .property<&keyframe_name>("name", "Optional[str]: The name of the keyframe.")
        .property<&keyframe_time>("time",
                                  "Optional[float]: The simulation time of the keyframe, in "
                                  "seconds.")
        .property<&keyframe_dof_pos>("dof_pos",
                                     "NDArray[float]: The dof positions of the keyframe (a new "
                                     "array on every read).")
        .property<&keyframe_dof_vel>("dof_vel",
                                     "NDArray[float]: The dof velocities of the keyframe (a new "
                                     "array on every read).")
        .property<&keyframe_ctrl>("ctrl",
                                  "NDArray[float]: The actuator controls of the keyframe (a new "
                                  "array on every read).")
        .method<&apply>("apply", "(data)",
                        "Apply the keyframe to every selected world of `data`.\n\n"
                        "Positions, velocities and controls are written from index 0 on; a "
                        "keyframe with a time also sets the world's step counter. Forward "
                        "kinematics is not run: call `forward_kinematic` for link poses.");
    return b.build();
  }();
  return decl;
}

void build_keyframe_list(PyObject* model_object) {
  SceneModelValue& v = *value_ptr<SceneModelValue>(model_object);
  const std::size_t n = v.model->get<KeyFrames>().keyframes.size();
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* o = new_class_instance(keyframe_class(), EntityValue{PyRef::borrow(model_object), i});
    if (o == nullptr) kavel_utils::fatal("Failed to create PyKeyframe");
    v.keyframes.push_back(PyRef::steal(o));
  }
}

void add_scene_model_keyframe_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_keyframes>("keyframes",
                               "List[Keyframe]: All keyframes of the model, in index order.")
      .property<&model_num_keyframes>("num_keyframes", "int: The number of keyframes.");
}

}  // namespace kavelune_python

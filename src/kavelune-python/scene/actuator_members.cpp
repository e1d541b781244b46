// The actuator members of the other scene classes: the model's actuator list,
// names, control limits and lookups; every world's control vector on
// `SceneData`; a body's actuators and the writing of their controls.
//
// Control vectors are written in chunks of one row per selected world with
// no broadcast: the value's shape does not matter, only its count, which is
// checked before any world is written.

#include <limits>

#include <pybind11/numpy.h>

#include "kavelune-actuator/low/model.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace ka = kavelune_actuator;
using DataSelf = Self<SceneDataValue>;
using DataSelfMut = SelfMut<SceneDataValue>;
using BodySelf = Self<BodyValue>;

const ka::ApparentActuatorSet& actuator_set(const AnySet& m) {
  return m.get<ka::ApparentActuatorSet>();
}

// --- SceneModel -------------------------------------------------------------

Owned model_actuators(const ModelSelf& self) {
  return Owned{new_list(self->actuators)};
}
std::size_t model_num_actuators(const ModelSelf& self) {
  return self->actuators.size();
}
std::vector<std::optional<std::string>> model_actuator_names(const ModelSelf& self) {
  std::vector<std::optional<std::string>> out;
  for (const ka::ApparentActuator& a : actuator_set(*self->model).actuators) {
    out.push_back(a.actuator.name);
  }
  return out;
}
Owned model_actuator_ctrl_limits(const ModelSelf& self) {
  const ka::ApparentActuatorSet& set = actuator_set(*self->model);
  const std::size_t n = set.actuators.size();
  py::array_t<Real> a({py::ssize_t{2}, static_cast<py::ssize_t>(n)});
  Real* p = a.mutable_data();
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = set.actuators[i].actuator.ctrlrange;
    p[i] = r ? r->lower : -inf;
    p[n + i] = r ? r->upper : inf;
  }
  return Owned{a.release().ptr()};
}
Owned model_get_actuator(const ModelSelf& self, const Obj& arg) {
  return lookup_entity(arg.obj, actuator_set(*self->model).names, self->actuators, 0,
                       self->actuators.size());
}
std::optional<std::size_t> model_get_actuator_index(const ModelSelf& self, const Str& name) {
  return actuator_set(*self->model).find(name.value);
}

// --- SceneData ---------------------------------------------------------------

Owned ctrls_of(const SceneDataValue& d) {
  const std::size_t item[] = {d.num_ctrls};
  return Owned{batch_get(*d.worlds, d.selection, item, nullptr,
                         [](std::size_t, const AnySet& w, std::span<Real> row) {
                           const auto* d = w.try_get<ka::ActuatorData>();
                           if (d == nullptr) kavel_utils::fatal("ActuatorData not found");
                           if (d->ctrls.size() != row.size()) {
                             kavel_utils::fatal("a world holds {} controls, its model {}",
                                                d->ctrls.size(), row.size());
                           }
                           std::copy(d->ctrls.begin(), d->ctrls.end(), row.begin());
                         })};
}
Owned data_actuator_ctrls(const DataSelf& self) {
  return ctrls_of(*self);
}

// One chunk of `count` controls per selected world, written at `slots`.
void write_ctrl_chunks(SceneDataValue& d, const Obj& value, std::span<const std::size_t> slots,
                       const char* nothing) {
  SetterRows rows = read_chunked_rows(value.obj, *d.worlds, d.selection, slots.size(), nothing);
  batch_set(
      *d.worlds, d.selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> row) {
        auto* data = w.try_get_mut<ka::ActuatorData>();
        if (data == nullptr) kavel_utils::fatal("ActuatorData not found");
        for (std::size_t j = 0; j < slots.size(); ++j) {
          kavel_utils::check_index(slots[j], data->ctrls.size(), "actuator controls");
          data->ctrls[slots[j]] = row[j];
        }
      });
}

void data_set_actuator_ctrls(const DataSelfMut& self, const Obj& value) {
  std::vector<std::size_t> slots(self->num_ctrls);
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
  write_ctrl_chunks(*self, value, slots, "the model has no actuators");
}

Owned model_get_actuator_ctrls(const ModelSelf& self, const DataRef& data) {
  check_same_model(*self, *data);
  return ctrls_of(*data);
}

// --- Body -------------------------------------------------------------------

std::span<const std::uint64_t> body_actuator_indices(const BodySelf& self) {
  return model_of(self->model).model->get<ka::Body2Actuators>().of_body(self->index);
}

Owned body_actuators(const BodySelf& self) {
  const std::vector<PyRef>& all = model_of(self->model).actuators;
  std::vector<PyRef> mine;
  for (std::uint64_t i : body_actuator_indices(self)) {
    kavel_utils::check_index(i, all.size(), "actuators");
    mine.push_back(all[i]);
  }
  return Owned{new_list(mine)};
}
std::size_t body_num_actuators(const BodySelf& self) {
  return body_actuator_indices(self).size();
}
void body_set_actuator_ctrls(const BodySelf& self, const DataMut& data, const Obj& ctrls) {
  check_same_model(model_of(self->model), *data);
  const auto indices = body_actuator_indices(self);
  const std::vector<std::size_t> slots(indices.begin(), indices.end());
  write_ctrl_chunks(*data, ctrls, slots, "the body has no actuators");
}

}  // namespace

PyObject* new_list(const std::vector<PyRef>& refs) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(refs.size()));
  if (list == nullptr) throw PyErrorSet{};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), refs[i].new_reference());
  }
  return list;
}

void add_scene_model_actuator_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_actuators>("actuators",
                               "List[Actuator]: All actuators of the model, in index order.")
      .property<&model_num_actuators>("num_actuators", "int: The number of actuators.")
      .property<&model_actuator_names>("actuator_names",
                                       "List[Optional[str]]: The names of all actuators.")
      .property<&model_actuator_ctrl_limits>(
          "actuator_ctrl_limits",
          "NDArray[float]: The control ranges of all actuators, shape (2, num_actuators): row 0 "
          "the minimum, row 1 the maximum; -inf and inf for an actuator without a range.")
      .method<&model_get_actuator>(
          "get_actuator", "(arg)",
          "Get an actuator by name or index.\n\n"
          "Returns:\n    Optional[Actuator]: The actuator, or None when there is none.")
      .method<&model_get_actuator_index>("get_actuator_index", "(name)",
                                         "Get the index of the actuator named `name`, or None.")
      .method<&model_get_actuator_ctrls>(
          "get_actuator_ctrls", "(data)",
          "Get the control values of all actuators, the same array as "
          "`data.actuator_ctrls`.\n\nReturns:\n    NDArray[float]: (*data.shape, num_actuators).");
}

void add_scene_data_ctrl_members(ClassBuilder<SceneDataValue>& b) {
  b.property<&data_actuator_ctrls, &data_set_actuator_ctrls>(
      "actuator_ctrls", "NDArray[float]: The all the actuator control values. (Get&Set)");
}

void add_body_actuator_members(ClassBuilder<BodyValue>& b) {
  b.property<&body_actuators>("actuators",
                              "List[Actuator]: The list of actuators associated with this body.")
      .property<&body_num_actuators>("num_actuators",
                                     "int: The number of actuators associated with this body.")
      .method<&body_set_actuator_ctrls>(
          "set_actuator_ctrls", "(data, ctrls)",
          "Set the control values of all actuators of the body.\n\n"
          "Args:\n"
          "    data (SceneData): The scene data.\n"
          "    ctrls (NDArray[float]): num_actuators values per selected world, in the order of "
          "`actuators`, world after world (for instance shape (*data.shape, num_actuators)).");
}

}  // namespace kavelune_python

// `SceneData`: construction from a model, the batch shape, and indexing into
// selections that share the storage. Selections are checked when made, so no
// later operation can reach a world outside the storage.

#include <cstring>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "kavelune-actuator/low/model.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-python/module/disjoint_indices.h"
#include "kavelune-python/scene/compile_scene.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;

SceneDataValue make_scene_data(const ModelRef& model, const Opt<Seq<U64>>& batch) {
  std::vector<std::uint64_t> dims;
  if (batch.value) {
    for (const U64& v : batch.value->value) dims.push_back(v.value);
  }
  if (dims.size() > 1) throw PyRaise{PyExc_TypeError, "currently the dim of batch must be 0 or 1."};
  const std::size_t count = dims.size() == 1 ? dims[0] : 1;
  const AnySet& m = *model->model;
  SceneDataValue d;
  d.worlds = std::make_shared<WorldStorage>();
  d.worlds->worlds.reserve(count);
  if (count > 0) {
    AnySet initial = new_scene_world(m);
    for (std::size_t i = 1; i < count; ++i) d.worlds->worlds.push_back(initial.clone());
    d.worlds->worlds.push_back(std::move(initial));
  }
  d.reset_since_sync = std::make_shared<std::atomic<bool>>(false);
  const km::LowPhyScene& scene = m.get<km::LowPhyScene>();
  d.num_dof_pos = scene.num_dof_pos;
  d.num_dof_vel = scene.num_dof_vel;
  d.num_ctrls = m.get<kavelune_actuator::ApparentActuatorSet>().actuators.size();
  d.model_uid = model->uid;
  d.selection.kind = dims.size() == 1 ? WorldSelection::Kind::All : WorldSelection::Kind::One;
  return d;
}

std::vector<std::size_t> data_shape(const Self<SceneDataValue>& self) {
  return batch_shape(*self->worlds, self->selection);
}

PyObject* data_shape_tuple(const Self<SceneDataValue>& self) {
  const std::vector<std::size_t> s = data_shape(self);
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(s.size()));
  if (t == nullptr) throw PyErrorSet{};
  for (std::size_t i = 0; i < s.size(); ++i) {
    PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), PyLong_FromSize_t(s[i]));
  }
  return t;
}
Owned shape_property(const Self<SceneDataValue>& self) {
  return Owned{data_shape_tuple(self)};
}
std::size_t ndim_property(const Self<SceneDataValue>& self) {
  return self->selection.kind == WorldSelection::Kind::One ? 0 : 1;
}

// The absolute world index at `position` of an All or Set selection; a
// position outside the selection is refused here, when the selection is made.
std::size_t world_at(const SceneDataValue& d, std::size_t position) {
  const std::size_t n = d.selection.kind == WorldSelection::Kind::All ? d.worlds->worlds.size()
                                                                      : d.selection.set.size();
  if (position >= n) {
    throw PyRaise{PyExc_IndexError, "world index out of range: " + std::to_string(position) +
                                        " (selection of " + std::to_string(n) + " worlds)"};
  }
  return d.selection.kind == WorldSelection::Kind::All ? position : d.selection.set[position];
}

bool is_numpy_bool(PyObject* o) {
  return std::strcmp(Py_TYPE(o)->tp_name, "numpy.bool_") == 0;
}

// The true positions of a boolean mask (a NumPy bool array, or a list or
// tuple of bools), or nothing when `key` is not one.
std::optional<std::vector<std::size_t>> mask_positions(PyObject* key) {
  std::vector<std::size_t> out;
  if (py::isinstance<py::array>(key)) {
    py::array a = py::reinterpret_borrow<py::array>(key);
    if (a.dtype().kind() != 'b' || a.ndim() != 1) return std::nullopt;
    py::array_t<bool> b = py::array_t<bool>::ensure(a);
    auto r = b.unchecked<1>();
    for (py::ssize_t i = 0; i < r.shape(0); ++i) {
      if (r(i)) out.push_back(static_cast<std::size_t>(i));
    }
    return out;
  }
  if (!PyList_Check(key) && !PyTuple_Check(key)) return std::nullopt;
  PyObject* fast = PySequence_Fast(key, "");
  if (fast == nullptr) throw PyErrorSet{};
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(fast, i);
    if (!PyBool_Check(item) && !is_numpy_bool(item)) {
      Py_DECREF(fast);
      return std::nullopt;
    }
    if (PyObject_IsTrue(item) == 1) out.push_back(static_cast<std::size_t>(i));
  }
  Py_DECREF(fast);
  return out;
}

SceneDataValue select_positions(const SceneDataValue& d, std::span<const std::size_t> positions) {
  if (d.selection.kind == WorldSelection::Kind::One) {
    throw PyRaise{PyExc_IndexError, "not supported in non-batch data"};
  }
  SceneDataValue r = d;
  r.selection = WorldSelection{WorldSelection::Kind::Set, 0, {}};
  r.selection.set.reserve(positions.size());
  for (std::size_t p : positions) {
    const std::size_t w = world_at(d, p);
    // Distinct positions of a selection are distinct worlds.
    r.selection.set.push_back(w);
  }
  return r;
}

Owned data_get(const Self<SceneDataValue>& self, const Obj& index) {
  PyObject* key = index.obj;
  const SceneDataValue& d = *self;
  SceneDataValue result;
  if (PyObject_TypeCheck(key, class_type_object(disjoint_indices_class())) != 0) {
    auto set = Ref<DisjointIndices, &disjoint_indices_class>::from_object(key);
    result = select_positions(d, set->indices());
  } else if (PyLong_Check(key)) {
    const unsigned long long i = PyLong_AsUnsignedLongLong(key);
    if (PyErr_Occurred()) {
      PyErr_Clear();
      throw PyRaise{PyExc_TypeError, "invalid index type"};
    }
    if (d.selection.kind == WorldSelection::Kind::One) {
      throw PyRaise{PyExc_IndexError, "cannot index a non-batched SceneData"};
    }
    result = d;
    result.selection = WorldSelection{WorldSelection::Kind::One, world_at(d, i), {}};
  } else if (auto positions = mask_positions(key)) {
    result = select_positions(d, *positions);
  } else {
    throw PyRaise{PyExc_TypeError, "invalid index type"};
  }
  PyObject* o = new_class_instance_of_type(Py_TYPE(self.obj), std::move(result));
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

}  // namespace

const ClassDecl& scene_data_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<SceneDataValue> b("kavelune", "SceneData");
    b.constructor<&make_scene_data>()
        .property<&shape_property>(
            "shape",
            "Tuple[int]: The shape of the data.\n\n"
            "If the data is batched, the shape is (batch_size,). If not batched, the shape is ().")
        .property<&ndim_property>("ndim", "int: The number of dimensions of the data.");
    add_scene_data_state_members(b);
    add_scene_data_ctrl_members(b);
    add_scene_data_low_members(b);
    b.method<&data_get>("get", "(index)",
                        "Get sub-data by index. Alias to `__getitem__`\n\n"
                        "Args:\n"
                        "    index (int | ndarray[bool] | DisjointIndices): One world, a boolean "
                        "mask over the worlds, or distinct world positions in a chosen order.")
        .subscript<&data_get>();
    return b.build();
  }();
  return decl;
}

}  // namespace kavelune_python

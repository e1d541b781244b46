// `ContactQuery`: questions about the contacts of the last step in the worlds
// of a SceneData, in terms of the model's geoms (the geom map the contact
// builder keeps beside the high-level model).

#include <optional>

#include <pybind11/numpy.h>

#include "kavelune-collision/query.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/layer/shape_check.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

struct QueryValue {
  PyRef model;
  PyRef data;
  int traverse(visitproc visit, void* arg) const {
    if (int e = model.visit(visit, arg)) return e;
    return data.visit(visit, arg);
  }
  void clear() {
    model.clear();
    data.clear();
  }
};
using QuerySelf = Self<QueryValue>;

// The model and data, borrowed shared for the call.
struct Held {
  ModelRef model;
  DataRef data;
};
Held hold(const QuerySelf& self) {
  Held h{ModelRef::from_object(self->model.get()), DataRef::from_object(self->data.get())};
  check_same_model(*h.model, *h.data);
  return h;
}

Owned num_contacts(const QuerySelf& self) {
  Held h = hold(self);
  return Owned{batch_get<std::uint32_t>(
      *h.data->worlds, h.data->selection, {}, nullptr,
      [](std::size_t, const AnySet& w, std::span<std::uint32_t> row) {
        row[0] = static_cast<std::uint32_t>(kavelune_collision::num_contacts(w));
      })};
}

Owned is_colliding(const QuerySelf& self, const Obj& geom_pairs) {
  PyObject* o = geom_pairs.obj;
  if (!py::isinstance<py::array>(o)) raise_cannot_convert("geom_pairs", o, "PyArray<T, D>");
  Held h = hold(self);
  py::array a = py::reinterpret_borrow<py::array>(o);
  std::vector<std::size_t> shape;
  for (py::ssize_t i = 0; i < a.ndim(); ++i) shape.push_back(static_cast<std::size_t>(a.shape(i)));
  if (shape.size() != 2) {
    throw PyRaise{PyExc_ValueError,
                  "geom_pairs must be a 2D array, got shape " + shape_text(shape)};
  }
  if (shape[1] != 2) {
    throw PyRaise{PyExc_ValueError,
                  "The last dimension of geom_pairs must be 2, got " + shape_text(shape)};
  }
  if (!py::array_t<std::uint32_t>::check_(o)) {
    throw PyRaise{PyExc_TypeError, "Expected a numpy array of u32. got " +
                                       py::str(py::type::of(a)).cast<std::string>() + " [" +
                                       py::str(a.dtype()).cast<std::string>() + "]"};
  }
  if ((a.flags() & py::array::c_style) == 0) {
    throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
  }
  const auto* pairs = static_cast<const std::uint32_t*>(a.data());
  const std::size_t n = shape[0];
  const kavelune_collision::GeomMap map = kavelune_collision::geom_map(*h.model->model);
  // Every index is checked before any world is read, so a bad pair is a
  // plain error rather than a failure halfway through the worlds.
  for (std::size_t i = 0; i < 2 * n; ++i) {
    if (pairs[i] >= map.geom_colliders.size()) {
      throw PyRaise{PyExc_ValueError, "geom index out of range: " + std::to_string(pairs[i])};
    }
  }
  const std::size_t item[] = {n};
  return Owned{batch_get<bool>(*h.data->worlds, h.data->selection, item, nullptr,
                               [&](std::size_t, const AnySet& w, std::span<bool> row) {
                                 for (std::size_t k = 0; k < n; ++k) {
                                   auto r = kavelune_collision::is_colliding(map, w, pairs[2 * k],
                                                                             pairs[2 * k + 1]);
                                   if (!r) kavel_utils::fatal("{}", r.error().message);
                                   row[k] = *r;
                                 }
                               })};
}

Owned contacting_geoms(const QuerySelf& self, const Obj& geom) {
  Held h = hold(self);
  const AnySet& m = *h.model->model;
  const kavelune_collision::GeomMap map = kavelune_collision::geom_map(m);
  const std::size_t num_geoms = map.geom_colliders.size();
  PyObject* g = geom.obj;
  std::size_t index = 0;
  if (const std::optional<std::size_t> own = geom_object_index(g, self->model.get())) {
    index = *own;
    if (index >= num_geoms) {
      throw PyRaise{PyExc_ValueError, "geom index out of range: " + std::to_string(index)};
    }
  } else if (PyUnicode_Check(g)) {
    const std::string name = py::str(g).cast<std::string>();
    const auto& names = m.get<kavelune_hl::ApparentModel>().geom_names;
    auto it = names.find(name);
    if (it == names.end()) throw PyRaise{PyExc_ValueError, "unknown geom name: " + name};
    index = it->second;
  } else if (PyLong_Check(g) && !PyBool_Check(g)) {
    const unsigned long long i = PyLong_AsUnsignedLongLong(g);
    if (PyErr_Occurred()) {
      PyErr_Clear();
      throw PyRaise{PyExc_TypeError, "geom must be a Geom object, index or name"};
    }
    if (i >= num_geoms) {
      throw PyRaise{PyExc_ValueError, "geom index out of range: " + std::to_string(i)};
    }
    index = i;
  } else {
    throw PyRaise{PyExc_TypeError, "geom must be a Geom object, index or name"};
  }
  if (h.data->selection.kind != WorldSelection::Kind::One) {
    throw PyRaise{PyExc_IndexError, "This API is not supported in batched data"};
  }
  std::vector<kavelune_hl::Index> found;
  {
    WorldsView view(*h.data->worlds, h.data->selection, false);
    auto r = kavelune_collision::contacting_geoms(map, view.at(0), index, found);
    if (!r) kavel_utils::fatal("{}", r.error().message);
  }
  py::array_t<std::uint32_t> out(static_cast<py::ssize_t>(found.size()));
  for (std::size_t i = 0; i < found.size(); ++i) {
    out.mutable_data()[i] = static_cast<std::uint32_t>(found[i]);
  }
  return Owned{out.release().ptr()};
}

const ClassDecl& contact_query_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<QueryValue> b("kavelune", "ContactQuery");
    b.property<&num_contacts>("num_contacts", "The number of contacts in the world.")
        .method<&is_colliding>(
            "is_colliding", "(geom_pairs)",
            "Given a list of geometry pairs, check if they are colliding.\n\n"
            "Args:\n"
            "    geom_pairs (NDArray[uint32]): Pairs of geometry\n"
            "        indices to check for collision. Shape = (N, 2) where N is the number of "
            "pairs.\n\n"
            "Returns:\n"
            "    NDArray[bool]: Array of booleans indicating whether each pair is colliding.")
        .method<&contacting_geoms>(
            "contacting_geoms", "(geom)",
            "Get the geoms currently contacting a geom.\n\n"
            "Args:\n"
            "    geom (Geom | int | str): Geom object, index or name.\n\n"
            "Returns:\n"
            "    NDArray[uint32]: Unique high-level geom indices contacting ``geom`` in the "
            "current\n    step, sorted in ascending order.");
    return b.build();
  }();
  return decl;
}

Owned get_contact_query(const SelfObj& self, const DataRef& data) {
  check_same_model(*value_ptr<SceneModelValue>(self.obj), *data);
  return Owned{new_class_instance(contact_query_class(),
                                  QueryValue{PyRef::borrow(self.obj), PyRef::borrow(data.obj)})};
}

}  // namespace

const ClassDecl& contact_query_class_decl() {
  return contact_query_class();
}

void add_scene_model_query_members(ClassBuilder<SceneModelValue>& b) {
  b.method<&get_contact_query>("get_contact_query", "(data)",
                               "Get a contact query over the worlds of `data`.\n\n"
                               "Returns:\n"
                               "    ContactQuery: Reads the contacts of the last step when asked.");
}

}  // namespace kavelune_python

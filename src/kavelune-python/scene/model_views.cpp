// The option and report views of a SceneModel (`Options`, `ReportFlags`):
// new objects on every read that point at the model and read or change its
// components in place; a write borrows the model object exclusively, so it
// cannot overlap a step of that model. Also the link net contact forces,
// which the contact-force report switch gates.

#include <cmath>

#include <pybind11/numpy.h>

#include "kavel-utils/text.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_collision::ContactModel;

struct ViewValue {
  PyRef model;
  int traverse(visitproc visit, void* arg) const { return model.visit(visit, arg); }
  void clear() { model.clear(); }
};
using ViewSelf = Self<ViewValue>;

// Read: the model object borrowed shared; write: exclusively.
template <class T>
const T& read(const ViewSelf& self) {
  auto guard = ModelRef::from_object(self->model.get());
  return guard->model->get<T>();
}
template <class T, class F>
void write(const ViewSelf& self, F&& f) {
  auto guard = Mut<SceneModelValue, &scene_model_class>::from_object(self->model.get());
  f(guard->model->get_mut<T>());
}

double real_value(const F64& v, const char* what) {
  const auto r = static_cast<Real>(v.value);
  if (!(r > 0)) throw PyRaise{PyExc_ValueError, std::string(what) + " must be positive."};
  if (!std::isfinite(r)) throw PyRaise{PyExc_ValueError, std::string(what) + " must be finite."};
  return r;
}

double get_timestep(const ViewSelf& self) {
  return read<km::Options>(self).timestep;
}
void set_timestep(const ViewSelf& self, const F64& value) {
  const Real t = static_cast<Real>(real_value(value, "Timestep"));
  write<km::Options>(self, [&](km::Options& o) { o.timestep = t; });
}
double get_tolerance(const ViewSelf& self) {
  return read<km::Options>(self).solver_tolerance;
}
void set_tolerance(const ViewSelf& self, const F64& value) {
  const Real t = static_cast<Real>(real_value(value, "Solver tolerance"));
  write<km::Options>(self, [&](km::Options& o) { o.solver_tolerance = t; });
}
std::uint64_t get_max_iterations(const ViewSelf& self) {
  return read<km::Options>(self).max_iterations;
}
void set_max_iterations(const ViewSelf& self, const U64& value) {
  if (value.value == 0)
    throw PyRaise{PyExc_ValueError, "Max iterations must be greater than zero."};
  write<km::Options>(self, [&](km::Options& o) { o.max_iterations = value.value; });
}
bool get_disable_gravity(const ViewSelf& self) {
  return read<km::Options>(self).disable_gravity;
}
void set_disable_gravity(const ViewSelf& self, const Bool& value) {
  write<km::Options>(self, [&](km::Options& o) { o.disable_gravity = value.value; });
}
bool get_disable_contacts(const ViewSelf& self) {
  return read<km::Options>(self).disable_contacts;
}
void set_disable_contacts(const ViewSelf& self, const Bool& value) {
  write<km::Options>(self, [&](km::Options& o) { o.disable_contacts = value.value; });
}

Owned get_gravity(const ViewSelf& self) {
  const std::array<Real, 3> g = read<km::Options>(self).gravity;
  py::array_t<Real> a(3);
  std::copy(g.begin(), g.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}

constexpr const char* kGravityForm =
    "Gravity must be a numpy array of shape (3,) or a list of three floats.";

std::array<Real, 3> gravity_value(PyObject* value) {
  std::array<Real, 3> g{};
  if (py::array_t<Real>::check_(value) && py::reinterpret_borrow<py::array>(value).ndim() == 1) {
    py::array a = py::reinterpret_borrow<py::array>(value);
    if ((a.flags() & py::array::c_style) == 0) {
      throw PyRaise{PyExc_TypeError, "The given array is not contiguous"};
    }
    if (a.size() < 3) throw PyRaise{PyExc_TypeError, kGravityForm};
    const Real* p = static_cast<const Real*>(a.data());
    g = {p[0], p[1], p[2]};
  } else if (!PyUnicode_Check(value) && PySequence_Check(value) && PySequence_Size(value) == 3) {
    for (Py_ssize_t i = 0; i < 3; ++i) {
      PyObject* item = PySequence_GetItem(value, i);
      const double d = item != nullptr ? PyFloat_AsDouble(item) : -1;
      Py_XDECREF(item);
      if (PyErr_Occurred()) {
        PyErr_Clear();
        throw PyRaise{PyExc_TypeError, kGravityForm};
      }
      g[static_cast<std::size_t>(i)] = static_cast<Real>(d);
    }
  } else {
    PyErr_Clear();
    throw PyRaise{PyExc_TypeError, kGravityForm};
  }
  for (Real c : g) {
    if (!std::isfinite(c)) throw PyRaise{PyExc_ValueError, "Gravity must be finite."};
  }
  return g;
}

void set_gravity(const ViewSelf& self, const Obj& value) {
  const std::array<Real, 3> g = gravity_value(value.obj);
  write<km::Options>(self, [&](km::Options& o) { o.gravity = g; });
}

std::string options_str(const ViewSelf& self) {
  const km::Options& o = read<km::Options>(self);
  const std::string pad(20, ' ');
  std::string gravity;
  kavel_utils::append_debug(gravity, std::vector<Real>(o.gravity.begin(), o.gravity.end()));
  return "Options(\n" + pad + "timestep=" + kavel_utils::display_number(o.timestep) + ",\n" + pad +
         "gravity=[" + gravity + "],\n" + pad +
         "max_iterations=" + std::to_string(o.max_iterations) + ",\n" + pad +
         "solver_tolerance=" + kavel_utils::display_number(o.solver_tolerance) + ",\n" + pad +
         "disable_gravity=" + (o.disable_gravity ? "true" : "false") + ",\n" + pad +
         "disable_contacts=" + (o.disable_contacts ? "true" : "false") + ",\n" +
         std::string(16, ' ') + ")";
}

bool get_contact_forces(const ViewSelf& self) {
  return read<ContactModel>(self).contact_forces_report;
}
void set_contact_forces(const ViewSelf& self, const Bool& enabled) {
  write<ContactModel>(self, [&](ContactModel& c) { c.contact_forces_report = enabled.value; });
}
bool get_contacting_geoms(const ViewSelf& self) {
  return read<ContactModel>(self).contacting_geoms_report;
}
// Turning the report on also turns on the per-collider contact index it reads.
void set_contacting_geoms(const ViewSelf& self, const Bool& enabled) {
  write<ContactModel>(self, [&](ContactModel& c) {
    c.contacting_geoms_report = enabled.value;
    if (enabled.value) c.collider_contact_index = true;
  });
}

}  // namespace

const ClassDecl& options_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<ViewValue> b("kavelune", "Options");
    b.property<&get_timestep, &set_timestep>(
         "timestep",
         "float: The delta time for each simulation step.\n\n"
         "Raises:\n    ValueError: The value is not positive and finite.")
        .property<&get_gravity, &set_gravity>(
            "gravity",
            "NDArray[float]: The gravity vector applied to the simulation.\n\n"
            "A numpy array of shape (3,) or a list of three floats representing the  gravity "
            "vector.")
        .property<&get_max_iterations, &set_max_iterations>(
            "max_iterations",
            "int: The maximum number of iterations for the solver.\n\n"
            "Raises:\n    ValueError: The value is zero.")
        .property<&get_tolerance, &set_tolerance>(
            "solver_tolerance",
            "float: The tolerance for the solver.\n\n"
            "Raises:\n    ValueError: The value is not positive and finite.")
        .property<&get_disable_gravity, &set_disable_gravity>(
            "disable_gravity", "bool: Is the gravity disabled in the simulation?")
        .property<&get_disable_contacts, &set_disable_contacts>(
            "disable_contacts", "bool: Is all contact constraints disabled in the simulation?");
    b.str<&options_str>();
    return b.build();
  }();
  return decl;
}

const ClassDecl& report_flags_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<ViewValue> b("kavelune", "ReportFlags");
    b.property<&get_contact_forces, &set_contact_forces>(
         "contact_forces",
         "bool: Whether the contact-force report is enabled.\n\n"
         "Note:\n"
         "    Must be enabled before :func:`kavelune.SceneModel.get_link_net_contact_forces` "
         "returns\n    data. The report is produced starting from the step after it is enabled.")
        .property<&get_contacting_geoms, &set_contacting_geoms>(
            "contacting_geoms",
            "bool: Whether the contacting-geoms report is enabled.\n\n"
            "Note:\n"
            "    Must be enabled before :func:`kavelune.ContactQuery.contacting_geoms` returns "
            "results.");
    return b.build();
  }();
  return decl;
}

namespace {

Owned model_options(const SelfObj& self) {
  return Owned{new_class_instance(options_class(), ViewValue{PyRef::borrow(self.obj)})};
}
Owned model_reports(const SelfObj& self) {
  return Owned{new_class_instance(report_flags_class(), ViewValue{PyRef::borrow(self.obj)})};
}

Owned link_net_contact_forces(const ModelSelf& self, const DataRef& data,
                              const OrNone<Seq<U64>>& indices, const Obj& out) {
  const AnySet& m = *self->model;
  if (const auto* c = m.try_get<ContactModel>(); c != nullptr && !c->contact_forces_report) {
    throw PyRaise{PyExc_RuntimeError,
                  "contact force report is disabled; enable it via `model.reports.contact_forces "
                  "= True` and step the simulation before reading link net contact forces."};
  }
  check_same_model(*self, *data);
  const std::size_t n = m.get<kavelune_hl::ApparentModel>().links.size();
  std::vector<kavelune_hl::Index> links;
  if (!indices.value) {
    for (std::size_t i = 0; i < n; ++i) links.push_back(i);
  } else {
    for (const U64& i : indices.value->value) {
      if (i.value >= n) {
        throw PyRaise{PyExc_ValueError, "link index " + std::to_string(i.value) +
                                            " is out of range (num_links = " + std::to_string(n) +
                                            ")"};
      }
      links.push_back(i.value);
    }
  }
  // The query sums into the last row of a repeated link; every row of that
  // link gets the sums.
  std::vector<std::size_t> last(links.size());
  for (std::size_t k = 0; k < links.size(); ++k) {
    last[k] = k;
    for (std::size_t j = links.size(); j-- > k;) {
      if (links[j] == links[k]) {
        last[k] = j;
        break;
      }
    }
  }
  const kavelune_collision::GeomMap map = kavelune_collision::geom_map(m);
  const std::size_t item[] = {links.size(), 6};
  return Owned{batch_get(*data->worlds, data->selection, item, out.obj,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           auto r =
                               kavelune_collision::link_net_contact_forces(map, m, w, links, row);
                           if (!r) kavel_utils::fatal("{}", r.error().message);
                           for (std::size_t k = 0; k < links.size(); ++k) {
                             if (last[k] == k) continue;
                             std::copy_n(row.begin() + 6 * last[k], 6, row.begin() + 6 * k);
                           }
                         })};
}

}  // namespace

void add_scene_model_view_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_options>("options", "Options: The simulation options of the model.")
      .property<&model_reports>("reports", "ReportFlags: The runtime report switches of the model.")
      .method<&link_net_contact_forces>(
          "get_link_net_contact_forces", "(data, indices=None, out=None)",
          "Get the net contact force and torque on links, [fx, fy, fz, tx, ty, tz] each.\n\n"
          "The torque is about each link's centre of mass. Needs "
          "`model.reports.contact_forces = True` and a step after it.\n\n"
          "Returns:\n"
          "    NDArray[float]: (*data.shape, N, 6); `out` itself when given.");
}

}  // namespace kavelune_python

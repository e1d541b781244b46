// `LowData`: raw access to the dof vectors of the worlds a SceneData selects,
// and the constraint counts of one world. The writers copy values verbatim:
// no quaternion check, no normalisation, no kinematics; every check (the
// element count against one chunk per world included) is made before the
// first world is written.

#include <pybind11/numpy.h>

#include "kavelune-collision/query.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-python/scene/low_records.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

using kavelune_core::data::DofKinematics;
using LowDataSelf = Self<LowDataValue>;

DataRef data_of(const LowDataSelf& self) {
  return DataRef::from_object(self->data.get());
}

template <auto Member>
Owned read_dofs(const LowDataSelf& self, std::size_t count) {
  DataRef d = data_of(self);
  const std::size_t item[] = {count};
  return Owned{batch_get(*d->worlds, d->selection, item, nullptr,
                         [](std::size_t, const AnySet& w, std::span<Real> row) {
                           const std::vector<Real>& v = w.get<DofKinematics>().*Member;
                           if (v.size() != row.size()) kavel_utils::fatal("dof vector length");
                           std::copy(v.begin(), v.end(), row.begin());
                         })};
}

Owned dof_positions(const LowDataSelf& self) {
  return read_dofs<&DofKinematics::dof_pos>(self, data_of(self)->num_dof_pos);
}
Owned dof_velocities(const LowDataSelf& self) {
  return read_dofs<&DofKinematics::dof_vel>(self, data_of(self)->num_dof_vel);
}

// A Fortran-ordered array is taken in row order (its logical order), not in
// memory order: it is copied to C order first. Strided arrays are refused
// by the conversion.
PyObject* row_ordered(PyObject* value) {
  py::handle h(value);
  if (py::isinstance<py::array>(h)) {
    py::array a = py::reinterpret_borrow<py::array>(h);
    if ((a.flags() & py::array::c_style) == 0 && (a.flags() & py::array::f_style) != 0) {
      return py::module_::import("numpy").attr("ascontiguousarray")(a).release().ptr();
    }
  }
  return Py_NewRef(value);
}

template <auto Member>
void write_dofs(const LowDataSelf& self, PyObject* value, bool velocities, const char* what) {
  PyRef ordered = PyRef::steal(row_ordered(value));
  if (!ordered) throw PyErrorSet{};
  const std::size_t chunk = [&] {
    DataRef d = data_of(self);
    return static_cast<std::size_t>(velocities ? d->num_dof_vel : d->num_dof_pos);
  }();
  auto data = Mut<SceneDataValue, &scene_data_class>::from_object(self->data.get());
  const SetterRows rows =
      read_chunked_rows(ordered.get(), *data->worlds, data->selection, chunk, what);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) -> std::optional<std::string> { return std::nullopt; },
      [](AnySet& w, std::span<const Real> row) {
        std::vector<Real>& v = w.get_mut<DofKinematics>().*Member;
        if (row.size() > v.size()) kavel_utils::fatal("dof row longer than the world's vector");
        std::copy(row.begin(), row.end(), v.begin());
      });
}

void set_dof_velocities(const LowDataSelf& self, const Obj& vels) {
  write_dofs<&DofKinematics::dof_vel>(self, vels.obj, true, "dof velocities");
}
void set_dof_positions_unchecked(const LowDataSelf& self, const Obj& pos) {
  write_dofs<&DofKinematics::dof_pos>(self, pos.obj, false, "dof positions");
}

NewInstance<ConstraintDebugRecord, &constraint_debug_data_class> get_debug_constraints(
    const LowDataSelf& self) {
  DataRef d = data_of(self);
  if (d->selection.kind != WorldSelection::Kind::One) {
    throw PyRaise{PyExc_IndexError, "This API is not supported in batched data"};
  }
  WorldsView view(*d->worlds, d->selection, false);
  const AnySet& w = view.at(0);
  ConstraintDebugRecord r;
  r.num_active_contacts = kavelune_collision::num_contacts(w);
  if (const auto* report = w.try_get<kavelune_core::pipeline::BuildConstraintReport>()) {
    for (const auto& [name, rows] : report->equality_rows) r.num_equations += rows;
    for (const auto& [name, rows] : report->unilateral_rows) r.num_unilaterals += rows;
  }
  return {r};
}

const ClassDecl& low_data_decl() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<LowDataValue> b("kavelune.low", "LowData");
    b.property<&dof_positions>(
         "dof_positions",
         "NDArray[float]: The DoF positions with low-level data, shape (*data.shape, "
         "num_dof_pos).")
        .property<&dof_velocities, &set_dof_velocities>(
            "dof_velocities",
            "NDArray[float]: The DoF velocities with low-level data.\n\n"
            "Set the DoF velocities with low-level data.\n\n"
            "Args:\n"
            "    vels (ndarray[float]): The DoF velocities.")
        .method<&set_dof_positions_unchecked>(
            "set_dof_positions_unchecked", "(pos)",
            "Set the DoF positions with low-level data.\n\n"
            "Args:\n"
            "    pos (ndarray[float]): The DoF positions, in the layout of `dof_positions`:\n"
            "        floating base 7 values, ball joint 4, hinge 1, slide 1,\n"
            "        [floating_base_dofs...,joint1_dofs...,joint2_dofs...,     ...]")
        .method<&get_debug_constraints>("get_debug_constraints", "()",
                                        "Get the debug constraints with low-level data.\n\n"
                                        "Returns:\n"
                                        "    ConstraintDebugData: The debug constraints.");
    return b.build();
  }();
  return decl;
}

Owned scene_data_low(const Self<SceneDataValue>& self) {
  PyObject* o = new_class_instance(low_data_decl(), LowDataValue{PyRef::borrow(self.obj)});
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

}  // namespace

const ClassDecl& low_data_class() {
  return low_data_decl();
}

const ClassDecl& constraint_debug_data_class() {
  static const ClassDecl& decl =
      ClassBuilder<ConstraintDebugRecord>("kavelune.low", "ConstraintDebugData")
          .field<&ConstraintDebugRecord::num_equations>("num_equations",
                                                        "int: The number of equation rows.")
          .field<&ConstraintDebugRecord::num_unilaterals>("num_unilaterals",
                                                          "int: The number of unilateral rows.")
          .field<&ConstraintDebugRecord::num_active_contacts>("num_active_contacts",
                                                              "int: The number of active contacts.")
          .build();
  return decl;
}

void add_scene_data_low_members(ClassBuilder<SceneDataValue>& b) {
  b.property<&scene_data_low>("low",
                              "LowData: The low-level data object for advanced simulation "
                              "control.");
}

}  // namespace kavelune_python

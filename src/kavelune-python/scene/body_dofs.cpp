// The degrees of freedom of a `Body`: its slot ranges in a world's dof
// vectors (floating base first, then its joints in joint order; only the two
// ends are read), reading its joint values and writing its values. Batched
// writes check every world's chunk on the calling thread before any world is
// written.

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::data::DofKinematics;
using kavelune_hl::ApparentBody;
using kavelune_hl::ApparentModel;
using kavelune_hl::BodyKind;
using BodySelf = Self<BodyValue>;

struct DofRange {
  std::size_t start = 0;
  std::size_t size = 0;
};

enum class Kind { Pos, Vel };

DofRange body_range(const AnySet& m, std::size_t body, bool include_floatingbase, Kind kind) {
  const ApparentModel& am = m.get<ApparentModel>();
  const km::LowPhyScene& scene = m.get<km::LowPhyScene>();
  const ApparentBody& b = am.bodies.at(body);
  const bool pos = kind == Kind::Pos;
  const auto slot = [&](const km::SceneJoint& j) {
    return pos ? j.dof_pos_index : j.dof_vel_index;
  };
  const auto low = [&](std::size_t apparent_joint) -> const km::SceneJoint& {
    return scene.joints.at(am.joints.at(apparent_joint).low_joint);
  };
  DofRange r;
  const bool with_base = include_floatingbase && b.kind.tag == BodyKind::Tag::Floating;
  if (with_base) {
    r.start = slot(scene.joints.at(am.floating_bases.at(b.kind.floating_base).low_joint));
    r.size = pos ? 7 : 6;
  } else if (b.joint_count > 0) {
    r.start = slot(low(b.first_joint));
  }
  if (b.joint_count > 0) {
    const km::SceneJoint& last = low(b.first_joint + b.joint_count - 1);
    r.size = slot(last) + (pos ? last.pos_count() : last.dof_count()) - r.start;
  }
  return r;
}

const AnySet& model_set(const BodySelf& self) {
  return *model_of(self->model).model;
}
DofRange range_of(const BodySelf& self, const Opt<Bool>& flag, Kind kind) {
  return body_range(model_set(self), self->index, flag.get_or(true), kind);
}

Owned slice_of(DofRange r) {
  PyObject* start = PyLong_FromSize_t(r.start);
  PyObject* stop = PyLong_FromSize_t(r.start + r.size);
  PyObject* s = start && stop ? PySlice_New(start, stop, nullptr) : nullptr;
  Py_XDECREF(start);
  Py_XDECREF(stop);
  if (s == nullptr) throw PyErrorSet{};
  return Owned{s};
}
Owned indices_of(DofRange r) {
  py::array_t<std::uint32_t> a(static_cast<py::ssize_t>(r.size));
  for (std::size_t i = 0; i < r.size; ++i)
    a.mutable_data()[i] = static_cast<std::uint32_t>(r.start + i);
  return Owned{a.release().ptr()};
}

Owned dof_pos_range(const BodySelf& self, const Opt<Bool>& flag) {
  return slice_of(range_of(self, flag, Kind::Pos));
}
Owned dof_vel_range(const BodySelf& self, const Opt<Bool>& flag) {
  return slice_of(range_of(self, flag, Kind::Vel));
}
Owned dof_pos_indices(const BodySelf& self, const Opt<Bool>& flag) {
  return indices_of(range_of(self, flag, Kind::Pos));
}
Owned dof_vel_indices(const BodySelf& self, const Opt<Bool>& flag) {
  return indices_of(range_of(self, flag, Kind::Vel));
}
std::size_t num_joint_dof_pos(const BodySelf& self) {
  return body_range(model_set(self), self->index, false, Kind::Pos).size;
}
std::size_t num_joint_dof_vel(const BodySelf& self) {
  return body_range(model_set(self), self->index, false, Kind::Vel).size;
}

Owned joint_values(const BodySelf& self, const DataRef& data, const Obj& out, Kind kind) {
  check_same_model(model_of(self->model), *data);
  const DofRange r = body_range(model_set(self), self->index, false, kind);
  const std::size_t item[] = {r.size};
  return Owned{batch_get(*data->worlds, data->selection, item, out.obj,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const DofKinematics& d = w.get<DofKinematics>();
                           const std::vector<Real>& v = kind == Kind::Pos ? d.dof_pos : d.dof_vel;
                           std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(r.start), r.size,
                                       row.begin());
                         })};
}
Owned get_joint_dof_pos(const BodySelf& self, const DataRef& data, const Obj& out) {
  return joint_values(self, data, out, Kind::Pos);
}
Owned get_joint_dof_vel(const BodySelf& self, const DataRef& data, const Obj& out) {
  return joint_values(self, data, out, Kind::Vel);
}

std::size_t selected_count(const SceneDataValue& d) {
  const std::vector<std::size_t> b = batch_shape(*d.worlds, d.selection);
  return b.empty() ? 1 : b[0];
}

void set_dof_pos(const BodySelf& self, const DataMut& data, const Obj& values,
                 const Opt<Bool>& flag) {
  const SceneModelValue& model = model_of(self->model);
  check_same_model(model, *data);
  const bool include = flag.get_or(true);
  RealValues v;
  extract_real_array(values.obj, v);
  const DofRange r = body_range(*model.model, self->index, include, Kind::Pos);
  const std::size_t worlds = selected_count(*data);
  check_chunks(v.values.size(), r.size, worlds, "the body has no dof positions in this range");
  const bool batched = data->selection.kind != WorldSelection::Kind::One;
  // Every chunk is checked by the body writer on a scratch vector first.
  AnySet scratch;
  scratch.insert(DofKinematics{std::vector<Real>(data->num_dof_pos), {}, {}});
  for (std::size_t i = 0; i < worlds; ++i) {
    auto ok = kavelune_hl::set_body_dof_pos(*model.model, self->index, scratch,
                                            v.values.subspan(i * r.size, r.size), include);
    if (!ok) {
      throw PyRaise{PyExc_ValueError, (batched ? "row " + std::to_string(i) + ": " : "") +
                                          "invalid dof pos format for body " + ok.error()};
    }
  }
  WorldsView view(*data->worlds, data->selection, true);
  run_worlds(view, [&](std::size_t i, AnySet& w) {
    auto ok = kavelune_hl::set_body_dof_pos(*model.model, self->index, w,
                                            v.values.subspan(i * r.size, r.size), include);
    if (!ok) kavel_utils::fatal("invalid dof pos format for body {}", ok.error());
  });
}

void set_dof_vel(const BodySelf& self, const DataMut& data, const Obj& values,
                 const Opt<Bool>& flag) {
  const SceneModelValue& model = model_of(self->model);
  check_same_model(model, *data);
  RealValues v;
  extract_real_array(values.obj, v);
  const DofRange r = body_range(*model.model, self->index, flag.get_or(true), Kind::Vel);
  check_chunks(v.values.size(), r.size, selected_count(*data),
               "the body has no dof velocities in this range");
  WorldsView view(*data->worlds, data->selection, true);
  run_worlds(view, [&](std::size_t i, AnySet& w) {
    kavelune_core::data::write_f32_range(w.get_mut<DofKinematics>().dof_vel, r.start,
                                         v.values.subspan(i * r.size, r.size));
  });
}

}  // namespace

void add_body_dof_members(ClassBuilder<BodyValue>& b) {
  b.method<&get_joint_dof_pos>("get_joint_dof_pos", "(data, out=None)",
                               "Get the DoF positions of all joints on the body.\n\n"
                               "The floating base is not included.\n\n"
                               "Returns:\n"
                               "    NDArray[float]: (*data.shape, num_joint_dof_pos); `out` itself "
                               "when given.")
      .property<&num_joint_dof_pos>("num_joint_dof_pos",
                                    "int: The number of DoF positions of all joints on the body.")
      .method<&get_joint_dof_vel>("get_joint_dof_vel", "(data, out=None)",
                                  "Get the DoF velocities of all joints on the body.\n\n"
                                  "The floating base is not included.\n\n"
                                  "Returns:\n"
                                  "    NDArray[float]: (*data.shape, num_joint_dof_vel); `out` "
                                  "itself when given.")
      .property<&num_joint_dof_vel>("num_joint_dof_vel",
                                    "int: The number of DoF velocities of all joints on the body.")
      .method<&dof_pos_indices>("get_dof_pos_indices", "(include_floatingbase=True)",
                                "Get the indices of the DoF positions of the body.\n\n"
                                "Returns:\n"
                                "    NDArray[uint32]: The slots, ascending.")
      .method<&dof_vel_indices>("get_dof_vel_indices", "(include_floatingbase=True)",
                                "Get the indices of the DoF velocities of the body.\n\n"
                                "Returns:\n"
                                "    NDArray[uint32]: The slots, ascending.")
      .method<&dof_pos_range>("dof_pos_range", "(include_floatingbase=True)",
                              "Get the contiguous range of the DoF positions of the body.\n\n"
                              "Returns:\n"
                              "    slice: The slots of the body in `SceneData.dof_pos`.")
      .method<&dof_vel_range>("dof_vel_range", "(include_floatingbase=True)",
                              "Get the contiguous range of the DoF velocities of the body.\n\n"
                              "Returns:\n"
                              "    slice: The slots of the body in `SceneData.dof_vel`.")
      .method<&set_dof_vel>("set_dof_vel", "(data, dof_vel, include_floatingbase=True)",
                            "Set the DoF velocities of the body.\n\n"
                            "With the floating base included the first 6 values are the floating "
                            "base's. One chunk of values per selected world, in selection order.")
      .method<&set_dof_pos>("set_dof_pos", "(data, dof_pos, include_floatingbase=True)",
                            "Set the DoF positions of the body.\n\n"
                            "With the floating base included the first 7 values are the floating "
                            "base's. One chunk of values per selected world, in selection order. "
                            "Quaternions must be of unit length; no forward kinematics is run.");
}

}  // namespace kavelune_python

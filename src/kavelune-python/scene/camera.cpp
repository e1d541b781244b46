// `Camera` and `CameraMgr`: handles on the camera descriptions of a model's
// CameraModel. Reads borrow the model object shared, writes exclusively (a
// description is model-wide and must not change under a running step); every
// validation happens before the description is touched. The manager is made
// once with the model and holds the only Camera objects, so every lookup
// hands out one of them. Also the model's batched `get_camera_poses`.

#include <array>
#include <cmath>

#include "kavel-utils/text.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune/plugins/camera.h"

namespace kavelune_python {
namespace {

using kavelune::CameraData;
using kavelune::CameraEntry;
using kavelune::CameraModel;
using kavelune::PositionTrack;
using kavelune::RotationTrack;
using CameraSelf = Self<EntityValue>;
using ModelMut = Mut<SceneModelValue, &scene_model_class>;

struct CameraMgrValue {
  PyRef model;
  std::vector<PyRef> cameras;
  int traverse(visitproc visit, void* arg) const {
    if (int e = model.visit(visit, arg)) return e;
    return visit_all(cameras, visit, arg);
  }
  void clear() {
    model.clear();
    cameras.clear();
  }
};
using MgrSelf = Self<CameraMgrValue>;

const CameraModel& cameras_of(const AnySet& m, const char* missing) {
  const CameraModel* c = m.try_get<CameraModel>();
  if (c == nullptr) kavel_utils::fatal("{}", missing);
  return *c;
}
const CameraEntry& entry_of(const CameraModel& c, std::size_t index) {
  if (index >= c.cameras.size()) kavel_utils::fatal("Camera index {} out of bounds", index);
  return c.cameras[index];
}

// Runs f(entry) with the model object borrowed shared.
template <class F>
auto read_camera(const CameraSelf& self, F&& f) {
  ModelRef m = ModelRef::from_object(self->model.get());
  return f(entry_of(cameras_of(*m->model, "No cameras model in the world"), self->index));
}
// Runs f(entry) with the model object borrowed exclusively.
template <class F>
void write_camera(const CameraSelf& self, F&& f) {
  ModelMut m = ModelMut::from_object(self->model.get());
  CameraModel* c = m->model->try_get_mut<CameraModel>();
  if (c == nullptr) kavel_utils::fatal("No cameras model in the world");
  if (self->index >= c->cameras.size()) {
    kavel_utils::fatal("Camera index {} out of bounds", self->index);
  }
  f(c->cameras[self->index]);
}

Owned link_object(const PyRef& model, std::optional<std::size_t> link) {
  if (!link) return Owned{Py_NewRef(Py_None)};
  return Owned{model_of(model).links.at(*link).new_reference()};
}

std::optional<std::string> camera_name(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) { return c.name; });
}
Owned camera_link(const CameraSelf& self) {
  const auto link = read_camera(self, [](const CameraEntry& c) { return c.link; });
  return link_object(self->model, link);
}
double camera_fovy(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) { return c.fovy; });
}
double camera_near(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) { return c.znear; });
}
double camera_far(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) { return c.zfar; });
}

// Refused unless 0 < near < far; NaN fails every comparison and is refused
// too.
void camera_set_near_far(const CameraSelf& self, const F64& near_arg, const F64& far_arg) {
  const auto near = static_cast<float>(near_arg.value);
  const auto far = static_cast<float>(far_arg.value);
  if (!(near > 0 && near < far && std::isfinite(near))) {
    throw PyRaise{PyExc_ValueError,
                  "Invalid near and far plane values. near = " + kavel_utils::display_number(near) +
                      ", far = " + kavel_utils::display_number(far)};
  }
  write_camera(self, [&](CameraEntry& c) {
    c.znear = near;
    c.zfar = far;
  });
}

std::string target_text(const kavelune::RenderTarget& t) {
  return t.image ? "image" : "window";
}
// The new target, or a ValueError; nothing is written on failure.
kavelune::RenderTarget parse_target(const std::string& target, std::uint32_t w, std::uint32_t h) {
  if (target == "image") {
    if (w == 0 || h == 0)
      throw PyRaise{PyExc_ValueError, "Image width and height must be positive"};
    return {true, w, h};
  }
  if (target == "window") return {};
  throw PyRaise{PyExc_ValueError, "Invalid render target. Use 'window' or 'image'."};
}

std::string camera_render_target(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) { return target_text(c.render_target); });
}
void camera_set_render_target(const CameraSelf& self, const Str& target, const Opt<U32>& w,
                              const Opt<U32>& h) {
  const kavelune::RenderTarget t = parse_target(target.value, w.get_or(400), h.get_or(300));
  write_camera(self, [&](CameraEntry& c) { c.render_target = t; });
}

bool camera_depth_only(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) { return c.depth_only; });
}
void camera_set_depth_only(const CameraSelf& self, const Bool& value) {
  write_camera(self, [&](CameraEntry& c) { c.depth_only = value.value; });
}

// Track modes by their Python text, in code order.
constexpr std::array<const char*, 3> kPositionTracks = {"free", "fixed_local", "fixed_world"};
constexpr std::array<const char*, 4> kRotationTracks = {"free", "fixed_local", "fixed_world",
                                                        "look_at_link"};
template <std::size_t N>
std::optional<std::size_t> track_code(const std::array<const char*, N>& names,
                                      const std::string& text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return i;
  }
  return std::nullopt;
}

std::string camera_position_track(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) {
    return std::string(kPositionTracks.at(static_cast<std::size_t>(c.position_track)));
  });
}
void camera_set_position_track(const CameraSelf& self, const Str& track) {
  const auto code = track_code(kPositionTracks, track.value);
  if (!code) throw PyRaise{PyExc_ValueError, "Invalid position track mode: " + track.value};
  write_camera(self, [&](CameraEntry& c) { c.position_track = static_cast<PositionTrack>(*code); });
}
std::string camera_rotation_track(const CameraSelf& self) {
  return read_camera(self, [](const CameraEntry& c) {
    return std::string(kRotationTracks.at(static_cast<std::size_t>(c.rotation_track)));
  });
}
void camera_set_rotation_track(const CameraSelf& self, const Str& track) {
  const auto code = track_code(kRotationTracks, track.value);
  if (!code) throw PyRaise{PyExc_ValueError, "Invalid rotation track mode: " + track.value};
  write_camera(self, [&](CameraEntry& c) { c.rotation_track = static_cast<RotationTrack>(*code); });
}

Owned camera_track_target_link(const CameraSelf& self) {
  const auto link = read_camera(self, [](const CameraEntry& c) { return c.track_target_link; });
  return link_object(self->model, link);
}
// A Link of this model sets the target, None clears it. A link of another
// model would name an unrelated link of this one (or none at all), so it is
// refused.
void camera_set_track_target_link(const CameraSelf& self, const Obj& link) {
  std::optional<std::size_t> target;
  if (link.obj != Py_None) {
    if (PyObject_TypeCheck(link.obj, class_type_object(link_class())) == 0) {
      raise_cannot_convert("link", link.obj, "Link");
    }
    const EntityValue& l = *value_ptr<EntityValue>(link.obj);
    if (l.model.get() != self->model.get()) {
      throw PyRaise{PyExc_ValueError, "Link belongs to a different SceneModel"};
    }
    target = l.index;
  }
  write_camera(self, [&](CameraEntry& c) { c.track_target_link = target; });
}

// [x, y, z, i, j, k, w] of camera c in one world; identity where the world
// holds no pose for it.
void write_camera_pose(const AnySet& world, std::size_t c, Real* o) {
  const CameraData* d = world.try_get<CameraData>();
  if (d == nullptr || c >= d->poses.size()) {
    std::fill(o, o + 6, Real{0});
    o[6] = 1;
    return;
  }
  const kavelune_hl::Pose& p = d->poses[c];
  o[0] = p.t.x(), o[1] = p.t.y(), o[2] = p.t.z();
  o[3] = p.q.x(), o[4] = p.q.y(), o[5] = p.q.z(), o[6] = p.q.w();
}

Owned camera_get_pose(const CameraSelf& self, const DataRef& data) {
  const SceneModelValue& m = model_of(self->model);
  check_same_model(m, *data);
  read_camera(self, [](const CameraEntry&) { return 0; });  // the index is checked
  const std::size_t index = self->index;
  const std::size_t item[] = {7};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           write_camera_pose(w, index, row.data());
                         })};
}

constexpr const char* kTargetDoc = "str: The render target, either \"window\" or \"image\".";
#define KAVELUNE_SET_TARGET_ARGS                                                 \
  "Args:\n"                                                                      \
  "    target (str): The render target, either \"window\" or \"image\".\n"       \
  "    w (int): The width of the image. Ignored when target is \"window\".\n"    \
  "    h (int): The height of the image. Ignored when target is \"window\".\n\n" \
  "Note:\n"                                                                      \
  "   This method must be called before you launch the render application."
constexpr const char* kSetTargetDoc =
    "Set the render target of the camera.\n\n" KAVELUNE_SET_TARGET_ARGS;
constexpr const char* kSetSystemTargetDoc =
    "Set the render target of the system camera.\n\n" KAVELUNE_SET_TARGET_ARGS;
#undef KAVELUNE_SET_TARGET_ARGS

const ClassDecl& camera_decl() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EntityValue> b("kavelune", "Camera");
    b.field<&EntityValue::model>("model",
                                 "SceneModel: The scene model that this camera belongs to.")
        .field<&EntityValue::index>(
            "index", "int: The index of the camera in the :func:`kavelune.SceneModel.cameras`.")
        .property<&camera_name>("name", "Optional[str]: The name of the camera.")
        .property<&camera_link>(
            "link",
            "Optional[Link]: Get the link that this camera is attached to.\n\n"
            "Note:\n"
            "    Returns `None` if the camera is not attached to any link (i.e., it's a\n"
            "    world space camera).")
        .property<&camera_fovy>("fovy",
                                "float: Get the vertical field of view of the camera in degrees.")
        .property<&camera_near>("near_plane", "float: Get the near plane distance of the camera.")
        .property<&camera_far>("far_plane", "float: Get the far plane distance of the camera.")
        .method<&camera_set_near_far>("set_near_far", "(near, far)",
                                      "Set the near and far plane of the camera.\n\n"
                                      "Args:\n"
                                      "    near (float): The near plane distance. Must be "
                                      "positive.\n"
                                      "    far (float): The far plane distance. Must be larger "
                                      "than near.")
        .property<&camera_render_target>("render_target", kTargetDoc)
        .method<&camera_set_render_target>("set_render_target", "(target, w=400, h=300)",
                                           kSetTargetDoc)
        .property<&camera_depth_only, &camera_set_depth_only>(
            "depth_only",
            "bool: Whether the camera is in depth-only mode.\n\n"
            "Note:\n"
            "    This attribute must be set before you launch the render application.")
        .property<&camera_position_track, &camera_set_position_track>(
            "position_track",
            "str: The position track mode of the camera.\n\n"
            "- \"free\": Free to move in all directions.\n"
            "- \"fixed_local\": Fixed the relative position to parent in local frame.\n"
            "- \"fixed_world\": Fixed the relative position to parent in world frame.")
        .property<&camera_rotation_track, &camera_set_rotation_track>(
            "rotation_track",
            "str: The rotation track mode of the camera.\n\n"
            "- \"free\": Free to rotate.\n"
            "- \"fixed_local\": Fixed the relative rotation to parent in local frame.\n"
            "- \"fixed_world\": Fixed the relative rotation to parent in world frame.\n"
            "- \"look_at_link\": Always look at the target link. This mode requires setting the\n"
            "  `track_target_link` attribute.")
        .property<&camera_track_target_link, &camera_set_track_target_link>(
            "track_target_link",
            "Optional[Link]: Get or set the link that the camera looks at.\n\n"
            "Note:\n"
            "    This attribute is only valid when the rotation track mode is "
            "\"look_at_link\".")
        .method<&camera_get_pose>("get_pose", "(data)",
                                  "Get the world pose of the camera.\n\n"
                                  "Returns:\n"
                                  "    NDArray[float]: (*data.shape, 7), [x, y, z, i, j, k, w].");
    return b.build();
  }();
  return decl;
}

// --- CameraMgr ------------------------------------------------------------------

std::size_t mgr_len(const MgrSelf& self) {
  return self->cameras.size();
}
Owned mgr_tolist(const MgrSelf& self) {
  return Owned{new_list(self->cameras)};
}
// Iteration walks the stored cameras (the same objects the subscript gives).
Owned mgr_iter(const MgrSelf& self) {
  PyObject* list = new_list(self->cameras);
  PyObject* it = PyObject_GetIter(list);
  Py_DECREF(list);
  if (it == nullptr) throw PyErrorSet{};
  return Owned{it};
}
std::optional<std::size_t> mgr_get_index(const MgrSelf& self, const Str& name) {
  ModelRef m = ModelRef::from_object(self->model.get());
  return cameras_of(*m->model, "No cameras model").index_of(name.value);
}

// An unsigned index, a name or a slice; a negative int is refused with the
// other types.
Owned mgr_getitem(const MgrSelf& self, const Obj& key) {
  const std::vector<PyRef>& cams = self->cameras;
  if (PyIndex_Check(key.obj)) {
    PyObject* i = PyNumber_Index(key.obj);
    if (i == nullptr) throw PyErrorSet{};
    const unsigned long long k = PyLong_AsUnsignedLongLong(i);
    Py_DECREF(i);
    if (!PyErr_Occurred()) {
      if (k >= cams.size()) {
        throw PyRaise{PyExc_IndexError,
                      "Camera index " + std::to_string(k) +
                          " out of range (length: " + std::to_string(cams.size()) + ")"};
      }
      return Owned{cams[k].new_reference()};
    }
    PyErr_Clear();
  } else if (PyUnicode_Check(key.obj)) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key.obj, &n);
    if (text == nullptr) throw PyErrorSet{};
    const std::string name(text, static_cast<std::size_t>(n));
    ModelRef m = ModelRef::from_object(self->model.get());
    const auto index = cameras_of(*m->model, "No cameras model").index_of(name);
    if (!index || *index >= cams.size()) {
      throw PyRaise{PyExc_IndexError, "Camera '" + name + "' not found"};
    }
    return Owned{cams[*index].new_reference()};
  } else if (PySlice_Check(key.obj)) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(key.obj, &start, &stop, &step) != 0) throw PyErrorSet{};
    const Py_ssize_t n =
        PySlice_AdjustIndices(static_cast<Py_ssize_t>(cams.size()), &start, &stop, step);
    PyObject* list = PyList_New(n);
    if (list == nullptr) throw PyErrorSet{};
    for (Py_ssize_t k = 0, i = start; k < n; ++k, i += step) {
      PyList_SET_ITEM(list, k, cams[static_cast<std::size_t>(i)].new_reference());
    }
    return Owned{list};
  }
  throw PyRaise{PyExc_TypeError, "index must be int, str, or slice"};
}

std::string mgr_system_render_target(const MgrSelf& self) {
  ModelRef m = ModelRef::from_object(self->model.get());
  return target_text(cameras_of(*m->model, "No cameras model").system_camera.render_target);
}
void mgr_set_system_render_target(const MgrSelf& self, const Str& target, const Opt<U32>& w,
                                  const Opt<U32>& h) {
  const kavelune::RenderTarget t = parse_target(target.value, w.get_or(400), h.get_or(300));
  ModelMut m = ModelMut::from_object(self->model.get());
  CameraModel* c = m->model->try_get_mut<CameraModel>();
  if (c == nullptr) kavel_utils::fatal("No cameras model in the world");
  c->system_camera.render_target = t;
}

const ClassDecl& mgr_decl() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<CameraMgrValue> b("kavelune", "CameraMgr");
    b.field<&CameraMgrValue::model>(
         "model", "SceneModel: The scene model that this camera manager belongs to.")
        .field<&CameraMgrValue::cameras>("cameras",
                                         "List[Camera]: All the cameras defined in the model.")
        .len<&mgr_len>()
        .method<&mgr_getitem>("__getitem__", "(key)", "Get a camera by index, name or slice.")
        .subscript<&mgr_getitem>()
        .iter<&mgr_iter>()
        .method<&mgr_tolist>("tolist", "()", "Convert the camera manager to a list of cameras.")
        .method<&mgr_get_index>("get_index", "(name)",
                                "Get the camera index by name.\n\n"
                                "Returns:\n    Optional[int]: The index, or None when no camera "
                                "has that name.")
        .property<&mgr_system_render_target>("system_render_target", kTargetDoc)
        .method<&mgr_set_system_render_target>("set_system_render_target", "(target, w=400, h=300)",
                                               kSetSystemTargetDoc);
    return b.build();
  }();
  return decl;
}

// --- SceneModel members -----------------------------------------------------------

Owned model_cameras(const ModelSelf& self) {
  if (!self->camera_mgr) kavel_utils::fatal("missing camera mgr");
  return Owned{self->camera_mgr.new_reference()};
}

Owned model_get_camera_poses(const ModelSelf& self, const DataRef& data) {
  check_same_model(*self, *data);
  const CameraModel* c = self->model->try_get<CameraModel>();
  const std::size_t n = c == nullptr ? 0 : c->cameras.size();
  const std::size_t item[] = {n, 7};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           for (std::size_t k = 0; k < n; ++k) {
                             write_camera_pose(w, k, row.data() + 7 * k);
                           }
                         })};
}

}  // namespace

const ClassDecl& camera_class() {
  return camera_decl();
}
const ClassDecl& camera_mgr_class() {
  return mgr_decl();
}

void build_camera_mgr(PyObject* o) {
  SceneModelValue& v = *value_ptr<SceneModelValue>(o);
  CameraMgrValue mgr{PyRef::borrow(o), {}};
  if (const CameraModel* c = v.model->try_get<CameraModel>()) {
    for (std::size_t i = 0; i < c->cameras.size(); ++i) {
      PyObject* cam = new_class_instance(camera_decl(), EntityValue{PyRef::borrow(o), i});
      if (cam == nullptr) kavel_utils::fatal("Failed to create PyCamera");
      mgr.cameras.push_back(PyRef::steal(cam));
    }
  }
  PyObject* m = new_class_instance(mgr_decl(), std::move(mgr));
  if (m == nullptr) kavel_utils::fatal("Failed to create PyCameraMgr");
  v.camera_mgr = PyRef::steal(m);
}

void add_scene_model_camera_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_cameras>("cameras",
                             "CameraMgr: The camera manager for accessing cameras by name.")
      .method<&model_get_camera_poses>(
          "get_camera_poses", "(data)",
          "Get the world poses of all cameras.\n\n"
          "Returns:\n"
          "    NDArray[float]: (*data.shape, num_cameras, 7), per camera [x, y, z, i, j, k, w].");
}

}  // namespace kavelune_python

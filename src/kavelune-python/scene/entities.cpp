// The entity objects of a model (links, joints, floating bases, bodies),
// made once when the SceneModel is built, the model's list properties, and
// the structural and pose members of `Body`.

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

using kavelune_core::data::GlobalTransforms;
using kavelune_hl::ApparentBody;
using kavelune_hl::ApparentModel;
using kavelune_hl::BodyKind;

// `model` and `index` are stored fields shown as read-only attributes; the
// model attribute is the very model object.
struct EntityDocs {
  const char* model;
  const char* index;
};
constexpr EntityDocs entity_docs(std::string_view name) {
  if (name == "Joint") {
    return {"SceneModel: The scene model this joint belongs to.",
            "int: The index of the joint in the :func:`kavelune.SceneModel.joints`."};
  }
  if (name == "Link") {
    return {"SceneModel: The scene model that this link belongs to.",
            "int: The index of the link in the :func:`kavelune.SceneModel.links`."};
  }
  if (name == "Mocap") {
    return {"SceneModel: The scene model this mocap belongs to.",
            "int: The index of the mocap's body in the model."};
  }
  return {"SceneModel: The model this object belongs to.",
          "int: The global index of this object in the model."};
}

template <const char* Name, void (*AddMembers)(ClassBuilder<EntityValue>&)>
const ClassDecl& entity_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EntityValue> b("kavelune", Name);
    constexpr EntityDocs docs = entity_docs(Name);
    b.field<&EntityValue::model>("model", docs.model)
        .field<&EntityValue::index>("index", docs.index);
    AddMembers(b);
    return b.build();
  }();
  return decl;
}

constexpr char kLink[] = "Link";
constexpr char kJoint[] = "Joint";
constexpr char kFloatingBase[] = "FloatingBase";
constexpr char kMocap[] = "Mocap";

PyRef new_entity(const ClassDecl& decl, PyObject* model, std::size_t index, const char* what) {
  PyObject* o = new_class_instance(decl, EntityValue{PyRef::borrow(model), index});
  if (o == nullptr) kavel_utils::fatal("Failed to create {}", what);
  return PyRef::steal(o);
}

PyObject* list_of(const std::vector<PyRef>& refs) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(refs.size()));
  if (list == nullptr) throw PyErrorSet{};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), refs[i].new_reference());
  }
  return list;
}

Owned model_links(const ModelSelf& self) {
  return Owned{list_of(self->links)};
}
Owned model_joints(const ModelSelf& self) {
  return Owned{list_of(self->joints)};
}
Owned model_bodies(const ModelSelf& self) {
  return Owned{list_of(self->bodies)};
}
Owned model_floating_bases(const ModelSelf& self) {
  return Owned{list_of(self->floating_bases)};
}
std::size_t model_num_floating_bases(const ModelSelf& self) {
  return self->floating_bases.size();
}

// --- Body -------------------------------------------------------------------

using BodySelf = Self<BodyValue>;

const ApparentModel& apparent_of(const BodySelf& self) {
  return model_of(self->model).model->get<ApparentModel>();
}
const ApparentBody& entry(const BodySelf& self) {
  return apparent_of(self).bodies.at(self->index);
}

Owned body_model(const BodySelf& self) {
  return Owned{self->model.new_reference()};
}
std::size_t body_index(const BodySelf& self) {
  return self->index;
}
Owned body_floatingbase(const BodySelf& self) {
  return Owned{self->floatingbase.new_reference()};
}
std::optional<std::string> body_name(const BodySelf& self) {
  return entry(self).name;
}
bool body_is_mocap(const BodySelf& self) {
  const ApparentBody& b = entry(self);
  return b.kind.tag == BodyKind::Tag::Fixed && b.kind.mocap && b.joint_count == 0;
}
// A new Mocap object (model, body index) on every read of a mocap body.
Owned body_mocap(const BodySelf& self) {
  if (!body_is_mocap(self)) return Owned{Py_NewRef(Py_None)};
  PyObject* o = new_class_instance(entity_class<kMocap, &add_mocap_members>(),
                                   EntityValue{self->model, self->index});
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

std::size_t body_num_links(const BodySelf& self) {
  return entry(self).link_count;
}
std::size_t body_num_joints(const BodySelf& self) {
  return entry(self).joint_count;
}

Owned range_list(const std::vector<PyRef>& all, std::size_t first, std::size_t count) {
  PyObject* list = PyList_New(0);
  if (list == nullptr) throw PyErrorSet{};
  for (std::size_t i = first; i < first + count && i < all.size(); ++i) {
    if (PyList_Append(list, all[i].get()) != 0) {
      Py_DECREF(list);
      throw PyErrorSet{};
    }
  }
  return Owned{list};
}
Owned body_links(const BodySelf& self) {
  const ApparentBody& b = entry(self);
  return range_list(model_of(self->model).links, b.root_link, b.link_count);
}
Owned body_joints(const BodySelf& self) {
  const ApparentBody& b = entry(self);
  return range_list(model_of(self->model).joints, b.first_joint, b.joint_count);
}
Owned body_base_link(const BodySelf& self) {
  return Owned{model_of(self->model).links.at(entry(self).root_link).new_reference()};
}

}  // namespace

// By name (only when the entity belongs to this body) or body-local index.
Owned lookup_entity(PyObject* arg, const std::unordered_map<std::string, std::uint64_t>& names,
                    const std::vector<PyRef>& cached, std::size_t first, std::size_t count) {
  std::optional<std::size_t> global;
  if (PyUnicode_Check(arg)) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(arg, &n);
    if (text == nullptr) throw PyErrorSet{};
    auto it = names.find(std::string(text, static_cast<std::size_t>(n)));
    if (it != names.end() && it->second >= first && it->second < first + count) global = it->second;
  } else if (PyIndex_Check(arg) && !PyFloat_Check(arg)) {
    PyObject* i = PyNumber_Index(arg);
    if (i == nullptr) throw PyErrorSet{};
    const unsigned long long k = PyLong_AsUnsignedLongLong(i);
    Py_DECREF(i);
    if (PyErr_Occurred()) {
      PyErr_Clear();
      throw PyRaise{
          PyExc_RuntimeError,
          "Invalid argument type: " +
              py::str(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(arg)))).cast<std::string>()};
    }
    if (k < count) global = first + k;
  } else {
    throw PyRaise{
        PyExc_RuntimeError,
        "Invalid argument type: " +
            py::str(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(arg)))).cast<std::string>()};
  }
  if (!global || *global >= cached.size()) return Owned{Py_NewRef(Py_None)};
  return Owned{cached[*global].new_reference()};
}

namespace {

Owned body_get_link(const BodySelf& self, const Obj& arg) {
  const ApparentBody& b = entry(self);
  return lookup_entity(arg.obj, apparent_of(self).link_names, model_of(self->model).links,
                       b.root_link, b.link_count);
}
Owned body_get_joint(const BodySelf& self, const Obj& arg) {
  const ApparentBody& b = entry(self);
  return lookup_entity(arg.obj, apparent_of(self).joint_names, model_of(self->model).joints,
                       b.first_joint, b.joint_count);
}

// The base link's world transform of one world.
kavelune_hl::RigidTransform base_pose(const BodySelf& self, const AnySet& world) {
  const AnySet& m = *model_of(self->model).model;
  return kavelune_hl::Link::of(m, entry(self).root_link)
      .pose_from_transforms(world.get<GlobalTransforms>().items);
}

template <std::size_t... Shape, class Write>
Owned body_pose_array(const BodySelf& self, const DataRef& data, Write&& write) {
  check_same_model(model_of(self->model), *data);
  const std::size_t item[] = {Shape...};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           write(base_pose(self, w), row.data());
                         })};
}

void write_quat(const kavelune_hl::RigidTransform& x, Real* o) {
  const std::array<Real, 4> q = rotation_quat(x.R);
  std::copy(q.begin(), q.end(), o);
}

Owned body_get_pose(const BodySelf& self, const DataRef& data) {
  return body_pose_array<7>(self, data, [](const kavelune_hl::RigidTransform& x, Real* o) {
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
    write_quat(x, o + 3);
  });
}
Owned body_get_position(const BodySelf& self, const DataRef& data) {
  return body_pose_array<3>(self, data, [](const kavelune_hl::RigidTransform& x, Real* o) {
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
  });
}
Owned body_get_rotation(const BodySelf& self, const DataRef& data) {
  return body_pose_array<4>(self, data, write_quat);
}
Owned body_get_rotation_mat(const BodySelf& self, const DataRef& data) {
  return body_pose_array<3, 3>(self, data, [](const kavelune_hl::RigidTransform& x, Real* o) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) o[3 * r + c] = x.R(r, c);
    }
  });
}

// Model-wide lookups: the whole index range of each kind.
const ApparentModel& apparent_of(const ModelSelf& self) {
  return self->model->get<ApparentModel>();
}
Owned model_get_link(const ModelSelf& self, const Obj& arg) {
  return lookup_entity(arg.obj, apparent_of(self).link_names, self->links, 0, self->links.size());
}
Owned model_get_joint(const ModelSelf& self, const Obj& key) {
  return lookup_entity(key.obj, apparent_of(self).joint_names, self->joints, 0,
                       self->joints.size());
}
Owned model_get_body(const ModelSelf& self, const Obj& key) {
  return lookup_entity(key.obj, apparent_of(self).body_names, self->bodies, 0, self->bodies.size());
}
std::optional<std::size_t> index_by_name(
    const std::unordered_map<std::string, kavelune_hl::Index>& names, const Str& name) {
  auto it = names.find(name.value);
  if (it == names.end()) return std::nullopt;
  return it->second;
}
std::optional<std::size_t> model_get_link_index(const ModelSelf& self, const Str& name) {
  return index_by_name(apparent_of(self).link_names, name);
}
std::optional<std::size_t> model_get_joint_index(const ModelSelf& self, const Str& name) {
  return index_by_name(apparent_of(self).joint_names, name);
}
std::optional<std::size_t> model_get_body_index(const ModelSelf& self, const Str& name) {
  return index_by_name(apparent_of(self).body_names, name);
}

}  // namespace

const ClassDecl& link_class() {
  return entity_class<kLink, &add_link_members>();
}
const ClassDecl& joint_class() {
  return entity_class<kJoint, &add_joint_members>();
}
const ClassDecl& floating_base_class() {
  return entity_class<kFloatingBase, &add_floating_base_members>();
}
const ClassDecl& mocap_class() {
  return entity_class<kMocap, &add_mocap_members>();
}

const SceneModelValue& model_of(const PyRef& model) {
  if (!model) kavel_utils::fatal("the entity's model was released");
  return *value_ptr<SceneModelValue>(model.get());
}

void build_entity_lists(PyObject* o) {
  SceneModelValue& v = *value_ptr<SceneModelValue>(o);
  const ApparentModel& am = v.model->get<ApparentModel>();
  for (std::size_t i = 0; i < am.joints.size(); ++i) {
    v.joints.push_back(new_entity(joint_class(), o, i, "PyJoint"));
  }
  for (std::size_t i = 0; i < am.links.size() && i < am.link_frames.size(); ++i) {
    v.links.push_back(new_entity(link_class(), o, i, "PyLink"));
  }
  for (std::size_t i = 0; i < am.bodies.size(); ++i) {
    const BodyKind& kind = am.bodies[i].kind;
    PyRef fb = PyRef::borrow(Py_None);
    if (kind.tag == BodyKind::Tag::Floating) {
      fb = new_entity(floating_base_class(), o, kind.floating_base, "PyFloatingBase");
    }
    PyObject* body = new_class_instance(body_class(), BodyValue{PyRef::borrow(o), i, fb});
    if (body == nullptr) kavel_utils::fatal("Failed to create PyBody");
    v.bodies.push_back(PyRef::steal(body));
  }
  for (std::size_t i = 0; i < am.floating_bases.size(); ++i) {
    v.floating_bases.push_back(new_entity(floating_base_class(), o, i, "PyFloatingBase"));
  }
  build_geom_list(o);
  build_actuator_list(o);
  build_keyframe_list(o);
  build_site_list(o);
  build_camera_mgr(o);
}

void add_scene_model_entity_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_links>("links", "List[Link]: All links of the model, in index order.")
      .property<&model_joints>("joints", "List[Joint]: All joints of the model, in index order.")
      .property<&model_bodies>("bodies", "List[Body]: All bodies of the model, in index order.")
      .property<&model_floating_bases>(
          "floating_bases", "List[FloatingBase]: All floating bases of the model, in index order.")
      .property<&model_num_floating_bases>("num_floating_bases",
                                           "int: The number of floating bases.")
      .method<&model_get_link>(
          "get_link", "(arg)",
          "Get a link by name or index.\n\n"
          "Returns:\n    Optional[Link]: The link, or None when there is none.")
      .method<&model_get_body>(
          "get_body", "(key)",
          "Get a body by name or index.\n\n"
          "Returns:\n    Optional[Body]: The body, or None when there is none.")
      .method<&model_get_joint>("get_joint", "(key)",
                                "Get a joint by name or index.\n\n"
                                "Returns:\n    Optional[Joint]: The joint, or None when there is "
                                "none.")
      .method<&model_get_link_index>("get_link_index", "(name)",
                                     "Get the index of the link named `name`, or None.")
      .method<&model_get_body_index>("get_body_index", "(name)",
                                     "Get the index of the body named `name`, or None.")
      .method<&model_get_joint_index>("get_joint_index", "(name)",
                                      "Get the index of the joint named `name`, or None.");
}

const ClassDecl& body_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<BodyValue> b("kavelune", "Body");
    b.property<&body_model>("model", "")
        .property<&body_index>("index", "")
        .property<&body_floatingbase>(
            "floatingbase",
            "Optional[FloatingBase]: The floating base object.\n\n"
            "None when the body has none; in MJCF a body is free moving if it has <freejoint>.")
        .property<&body_name>("name", "Optional[str]: The name of the body.")
        .method<&body_get_pose>("get_pose", "(data)",
                                "Get the world pose of the body.\n\n"
                                "Returns:\n"
                                "    NDArray[float]: (*data.shape, 7), [x, y, z, i, j, k, w].")
        .method<&body_get_position>("get_position", "(data)",
                                    "Get the world position of the body.\n\n"
                                    "Returns:\n"
                                    "    NDArray[float]: (*data.shape, 3).")
        .method<&body_get_rotation>("get_rotation", "(data)",
                                    "Get the world rotation of the body as a quaternion.\n\n"
                                    "Returns:\n"
                                    "    NDArray[float]: (*data.shape, 4), [i, j, k, w].")
        .method<&body_get_rotation_mat>(
            "get_rotation_mat", "(data)",
            "Get the world rotation of the body as a rotation matrix.\n\n"
            "Returns:\n"
            "    NDArray[float]: (*data.shape, 3, 3), element [r, c] is row r, column c.")
        .property<&body_is_mocap>("is_mocap",
                                  "bool: Whether the body is a mocap (kinematic) body.\n\n"
                                  "A mocap body has no joints and is fixed to the world.")
        .property<&body_mocap>("mocap",
                               "Convert this body to a mocap object if it is a mocap body.\n\n"
                               "Returns:\n    Optional[Mocap]: A new object on every read; None "
                               "for a body that is not a mocap body.");
    add_body_dof_members(b);
    add_body_actuator_members(b);
    add_body_geom_members(b);
    b.property<&body_num_links>("num_links", "int: The number of links that belong to this body.")
        .property<&body_links>("links", "List[Link]: The links that belong to this body.")
        .method<&body_get_link>(
            "get_link", "(arg)",
            "Get a link that belongs to this body by name or body-local index.\n\n"
            "Args:\n"
            "    key (str or int): The link's name, or its index within the body.\n\n"
            "Returns:\n"
            "    Optional[Link]: The link, or None when the body has no such link.")
        .method<&body_get_joint>(
            "get_joint", "(arg)",
            "Get a joint that belongs to this body by name or body-local index.\n\n"
            "Args:\n"
            "    key (str or int): The joint's name, or its index within the body.\n\n"
            "Returns:\n"
            "    Optional[Joint]: The joint, or None when the body has no such joint.")
        .property<&body_num_joints>(
            "num_joints",
            "int: The number of joints that belong to this body.\n\n"
            "An MJCF <freejoint> is not counted as a joint but as a floating base.")
        .property<&body_joints>("joints",
                                "List[Joint]: The joints that belong to this body.\n\n"
                                "An MJCF <freejoint> is not a joint here but a floating base.")
        .property<&body_base_link>("base_link", "Link: The base link of this body.");
    return b.build();
  }();
  return decl;
}

}  // namespace kavelune_python

// The Geom class and its shape classes: one object per geom of the model,
// made once with the model, of the class its shape kind gives (geom_kinds.h).
// The properties read the high-level model; the per-world members are in
// geom_state.cpp.

#include <pybind11/numpy.h>

#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/module/bindings.h"
#include "kavelune-python/scene/geom_kinds.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/geom_state.h"

namespace py = pybind11;
namespace bsd = brevant_scene_descriptor;

namespace kavelune_python {
namespace {

using geom_kinds::KindRow;
using geom_kinds::kKinds;
using kavelune_hl::ApparentModel;
using GeomSelf = Self<EntityValue>;

const bsd::Geometry& geometry(const GeomSelf& self) {
  return geom_context(*model_of(self->model).model, self->index).geom->geom;
}

Owned real_array(std::span<const float> values) {
  py::array_t<Real> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}

// --- Geom -------------------------------------------------------------------

std::optional<std::string> geom_name(const GeomSelf& self) {
  return geometry(self).name;
}
Owned geom_shape(const GeomSelf& self) {
  const KindRow& row = geom_kinds::row_of(geometry(self).shape);
  PyObject* v = new_class_instance(shape_class(), EnumValue{row.shape});
  if (v == nullptr) throw PyErrorSet{};
  return Owned{v};
}
Owned geom_size(const GeomSelf& self) {
  return real_array(geometry(self).size);
}
Owned geom_local_pose(const GeomSelf& self) {
  const bsd::Geometry& g = geometry(self);
  const std::array<float, 7> pose = {g.position[0],     g.position[1],     g.position[2],
                                     g.orientation.x(), g.orientation.y(), g.orientation.z(),
                                     g.orientation.w()};
  return real_array(pose);
}
bool geom_visual_only(const GeomSelf& self) {
  return geom_context(*model_of(self->model).model, self->index).collider_count == 0;
}
std::uint32_t geom_collision_group(const GeomSelf& self) {
  return geometry(self).collision_mask.collide_group;
}
std::uint32_t geom_collision_affinity(const GeomSelf& self) {
  return geometry(self).collision_mask.collide_with;
}
float geom_margin(const GeomSelf& self) {
  return geometry(self).margin;
}
float geom_gap(const GeomSelf& self) {
  return geometry(self).gap;
}
Owned geom_link(const GeomSelf& self) {
  const SceneModelValue& m = model_of(self->model);
  const std::optional<kavelune_hl::Index> link = geom_context(*m.model, self->index).geom->link;
  if (!link) return Owned{Py_NewRef(Py_None)};
  kavel_utils::check_index(*link, m.links.size(), "link objects");
  return Owned{m.links[*link].new_reference()};
}
Owned geom_body(const GeomSelf& self) {
  const SceneModelValue& m = model_of(self->model);
  const GeomContext g = geom_context(*m.model, self->index);
  if (!g.geom->link) return Owned{Py_NewRef(Py_None)};
  kavel_utils::check_index(*g.geom->link, g.model->links.size(), "links");
  const std::size_t body = g.model->links[*g.geom->link].body;
  kavel_utils::check_index(body, m.bodies.size(), "body objects");
  return Owned{m.bodies[body].new_reference()};
}

// --- shape classes ----------------------------------------------------------

double geom_radius(const GeomSelf& self) {
  return geometry(self).size[0];
}
double geom_half_height(const GeomSelf& self) {
  return geometry(self).size[1];
}
Owned geom_half_extents(const GeomSelf& self) {
  return real_array(geometry(self).size);
}
std::optional<std::string> geom_mesh_name(const GeomSelf& self) {
  return geometry(self).mesh;
}
Owned geom_mesh_scale(const GeomSelf& self) {
  const std::optional<bsd::Vec3f>& s = geometry(self).mesh_scale;
  if (!s) return Owned{Py_NewRef(Py_None)};
  const std::array<float, 3> v = {(*s)[0], (*s)[1], (*s)[2]};
  return real_array(v);
}

const ClassDecl& kind_class(std::size_t k);

template <std::size_t... K>
std::array<const ClassDecl*, kKinds.size()> build_kind_classes(std::index_sequence<K...>) {
  std::array<const ClassDecl*, kKinds.size()> out{};
  (
      [&] {
        constexpr KindRow row = kKinds[K];
        ClassBuilder<> b("kavelune", row.class_name);
        b.base(geom_class());
        if (row.members & geom_kinds::kRadius) {
          b.property<&geom_radius>("radius", "float: The radius.");
        }
        if (row.members & geom_kinds::kHalfHeight) {
          b.property<&geom_half_height>("half_height",
                                        "float: The half height of the cylindrical part.");
        }
        if (row.members & geom_kinds::kHalfExtents) {
          b.property<&geom_half_extents>(
              "half_extents", "NDArray[float]: The half extents (semi-axes) in x, y and z, (3,).");
        }
        if (row.members & geom_kinds::kMeshAsset) {
          b.property<&geom_mesh_name>("mesh_name",
                                      "Optional[str]: The name of the referenced mesh asset.")
              .property<&geom_mesh_scale>(
                  "mesh_scale",
                  "Optional[NDArray[float]]: The scale applied to the mesh, (3,); None when the "
                  "geom has none.");
        }
        if constexpr (row.width > 0) add_size_override_members<K>(b);
        if constexpr (row.kind == bsd::ShapeType::HField) add_geom_hfield_members(b);
        out[K] = &b.build();
      }(),
      ...);
  return out;
}

const ClassDecl& kind_class(std::size_t k) {
  static const std::array<const ClassDecl*, kKinds.size()> decls =
      build_kind_classes(std::make_index_sequence<kKinds.size()>());
  return *decls.at(k);
}

PyRef new_geom(PyObject* model_object, std::size_t index) {
  const AnySet& m = *value_ptr<SceneModelValue>(model_object)->model;
  const std::size_t kind = static_cast<std::size_t>(geom_context(m, index).geom->geom.shape);
  PyObject* o =
      new_class_instance(kind_class(kind), EntityValue{PyRef::borrow(model_object), index});
  if (o == nullptr) kavel_utils::fatal("Failed to create PyGeom");
  return PyRef::steal(o);
}

// --- SceneModel and Body ----------------------------------------------------

Owned model_geoms(const ModelSelf& self) {
  return Owned{new_list(self->geoms)};
}
Owned model_get_geom(const ModelSelf& self, const Obj& arg) {
  return lookup_entity(arg.obj, self->model->get<ApparentModel>().geom_names, self->geoms, 0,
                       self->geoms.size());
}
Owned body_get_geom(const Self<BodyValue>& self, const Obj& arg) {
  const SceneModelValue& m = model_of(self->model);
  const ApparentModel& am = m.model->get<ApparentModel>();
  kavel_utils::check_index(self->index, am.bodies.size(), "bodies");
  const kavelune_hl::ApparentBody& b = am.bodies[self->index];
  return lookup_entity(arg.obj, am.geom_names, m.geoms, b.first_geom, b.geom_count);
}

}  // namespace

const ClassDecl& geom_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EntityValue> b("kavelune", "Geom");
    b.field<&EntityValue::model>("model", "SceneModel: The scene model that this geom belongs to.")
        .field<&EntityValue::index>(
            "index", "int: The index of the geom in the :func:`kavelune.SceneModel.geoms`.")
        .property<&geom_name>("name", "Optional[str]: The name of the geom.")
        .property<&geom_shape>("shape", "Shape: The source shape type of the geom.")
        .property<&geom_size>(
            "size",
            "NDArray[float]: The compiled size [s0, s1, s2], (3,); size overrides never show "
            "here.")
        .property<&geom_local_pose>(
            "local_pose",
            "NDArray[float]: The pose relative to the parent link (or the world), [x, y, z, i, "
            "j, k, w].")
        .property<&geom_visual_only>("visual_only",
                                     "bool: Whether the geom produces no colliders (visual only).")
        .property<&geom_collision_group>(
            "collision_group",
            "int: The collision group mask. Two geoms collide if\n"
            "(geom1.collision_group & geom2.collision_affinity) != 0 or\n"
            "(geom1.collision_affinity & geom2.collision_group) != 0.")
        .property<&geom_collision_affinity>("collision_affinity",
                                            "int: The collision affinity mask.")
        .property<&geom_margin>("margin", "float: The distance threshold for detecting contacts.")
        .property<&geom_gap>("gap",
                             "float: The distance band that determines which contacts generate "
                             "solver constraints.")
        .property<&geom_link>("link",
                              "Optional[Link]: The link the geom is attached to; None for a "
                              "world geom.")
        .property<&geom_body>("body",
                              "Optional[Body]: The body the geom belongs to; None for a world "
                              "geom.");
    add_geom_state_members(b);
    return b.build();
  }();
  return decl;
}

void build_geom_list(PyObject* o) {
  SceneModelValue& v = *value_ptr<SceneModelValue>(o);
  const ApparentModel& am = v.model->get<ApparentModel>();
  const std::size_t n = std::min(am.geoms.size(), am.low_geometry_maps.size());
  for (std::size_t i = 0; i < n; ++i) v.geoms.push_back(new_geom(o, i));
}

const ClassDecl* geom_class_named(std::string_view name) {
  if (name == "Geom") return &geom_class();
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    if (name == kKinds[k].class_name) return &kind_class(k);
  }
  return nullptr;
}

std::optional<std::size_t> geom_object_index(PyObject* o, PyObject* model_object) {
  if (PyObject_TypeCheck(o, class_type_object(geom_class())) == 0) return std::nullopt;
  const EntityValue& g = *value_ptr<EntityValue>(o);
  if (g.model.get() != model_object) {
    throw PyRaise{PyExc_ValueError, "Geom belongs to a different SceneModel"};
  }
  return g.index;
}

void add_scene_model_geom_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_geoms>("geoms", "List[Geom]: All geoms of the model, in index order.")
      .method<&model_get_geom>(
          "get_geom", "(arg)",
          "Get a geom by name or index.\n\n"
          "Returns:\n    Optional[Geom]: The geom, or None when there is none.");
}

void add_body_geom_members(ClassBuilder<BodyValue>& b) {
  b.method<&body_get_geom>(
      "get_geom", "(arg)",
      "Get a geom that belongs to this body by name or body-local index.\n\n"
      "Returns:\n    Optional[Geom]: The geom, or None when the body has no such geom.");
}

}  // namespace kavelune_python

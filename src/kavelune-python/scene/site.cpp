// `Site`: a named frame fixed to a link or to the world. Its properties read
// the compiled site list; its four getters compose the carrying link's world
// transform (the same link-frame rule as `Link`) with the site's local frame
// in every selected world, and its Jacobian maps the velocities of the dofs
// on the link's chain to the site's spatial velocity.

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune-sites/model.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

using kavelune_core::data::GlobalTransforms;
using kavelune_sites::SiteModel;
using kavelune_sites::SiteRecord;
using SiteSelf = Self<EntityValue>;

const SiteRecord& record_of(const AnySet& m, std::size_t index) {
  return m.get<SiteModel>().sites.at(index);
}

// Every member borrows the model object shared for the length of the call.
struct SiteModelView {
  ModelRef model;
  const SiteRecord* site;
};
SiteModelView view(const SiteSelf& self) {
  ModelRef m = ModelRef::from_object(self->model.get());
  const SiteRecord* r = &record_of(*m->model, self->index);
  return {std::move(m), r};
}

// The site's world frame in one world: the local frame composed with the
// world transform of its link, or the local frame itself for a world site.
kavelune_hl::RigidTransform world_frame(const AnySet& m, const SiteRecord& r, const AnySet& world) {
  const auto& p = r.site.position.c;
  kavelune_hl::RigidTransform local;
  local.R = r.rotation;
  local.t = kavelune_hl::Vec3(p[0], p[1], p[2]);
  if (r.location.tag != 1) return local;
  const kavelune_hl::RigidTransform link =
      kavelune_hl::Link::of(m, r.location.link)
          .pose_from_transforms(world.get<GlobalTransforms>().items);
  return {link.R * local.R, link.R * local.t + link.t};
}

std::size_t site_index(const SiteSelf& self) {
  return self->index;
}
Owned site_model(const SiteSelf& self) {
  return Owned{self->model.new_reference()};
}
std::optional<std::string> site_name(const SiteSelf& self) {
  return view(self).site->site.name;
}
Owned small_array(std::initializer_list<float> values) {
  py::array_t<Real> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}
Owned site_local_pos(const SiteSelf& self) {
  const auto& p = view(self).site->site.position.c;
  return small_array({p[0], p[1], p[2]});
}
Owned site_local_quat(const SiteSelf& self) {
  const auto& q = view(self).site->site.orientation.c;
  return small_array({q[0], q[1], q[2], q[3]});
}
Owned site_parent_link(const SiteSelf& self) {
  const SiteRecord& r = *view(self).site;
  if (r.location.tag != 1) return Owned{Py_NewRef(Py_None)};
  return Owned{model_of(self->model).links.at(r.location.link).new_reference()};
}
std::vector<std::uint64_t> chain_of(const AnySet& m, const SiteRecord& r) {
  return kavelune_sites::link_dof_chain(m.get<kavelune_hl::ApparentModel>(), m, r.location);
}
Owned site_dof_vel_indices(const SiteSelf& self) {
  SiteModelView v = view(self);
  const std::vector<std::uint64_t> chain = chain_of(*v.model->model, *v.site);
  py::array_t<std::int64_t> a(static_cast<py::ssize_t>(chain.size()));
  std::copy(chain.begin(), chain.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}

template <std::size_t... Shape, class Write>
Owned frame_array(const SiteSelf& self, const DataRef& data, Write&& write) {
  SiteModelView v = view(self);
  check_same_model(*v.model, *data);
  const AnySet& m = *v.model->model;
  const SiteRecord& r = *v.site;
  const std::size_t item[] = {Shape...};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           write(world_frame(m, r, w), row.data());
                         })};
}

Owned site_get_pose(const SiteSelf& self, const DataRef& data) {
  return frame_array<7>(self, data, [](const kavelune_hl::RigidTransform& x, Real* o) {
    const kavelune_hl::Quat q(x.R);
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
    o[3] = q.x(), o[4] = q.y(), o[5] = q.z(), o[6] = q.w();
  });
}
Owned site_get_position(const SiteSelf& self, const DataRef& data) {
  return frame_array<3>(self, data, [](const kavelune_hl::RigidTransform& x, Real* o) {
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
  });
}
Owned site_get_rotation_mat(const SiteSelf& self, const DataRef& data) {
  return frame_array<3, 3>(self, data, [](const kavelune_hl::RigidTransform& x, Real* o) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) o[3 * r + c] = x.R(r, c);
    }
  });
}

// Rows 0-2 the angular, rows 3-5 the linear velocity of the site's origin
// per unit velocity of each dof of the chain, parent link's own dof first.
Owned site_get_jacobian(const SiteSelf& self, const DataRef& data) {
  SiteModelView v = view(self);
  check_same_model(*v.model, *data);
  const AnySet& m = *v.model->model;
  const std::size_t k = chain_of(m, *v.site).size();
  const std::size_t site = self->index;
  const std::size_t item[] = {6, k};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const std::vector<Real> j = kavelune_sites::jacobian(m, w, site);
                           if (j.size() != 6 * k) kavel_utils::fatal("site jacobian length");
                           for (std::size_t r = 0; r < 6; ++r) {
                             for (std::size_t c = 0; c < k; ++c) row[r * k + c] = j[6 * c + r];
                           }
                         })};
}

const ClassDecl& site_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EntityValue> b("kavelune", "Site");
    b.property<&site_index>("index", "int: The index of the site in the site list.")
        .property<&site_model>("model", "The model that this site belongs to.")
        .property<&site_name>("name", "Optional[str]: The name of the site, or `None` if not set.")
        .property<&site_local_pos>(
            "local_pos",
            "NDArray[float]: The local position of the site in the parent frame in (x, y, z).")
        .property<&site_local_quat>(
            "local_quat",
            "NDArray[float]: The local orientation of the site as a quaternion (i, j, k, w).")
        .property<&site_parent_link>("parent_link",
                                     "Link: The parent link of the site, or `None` if the site "
                                     "is attached to the world frame.")
        .property<&site_dof_vel_indices>(
            "dof_vel_indices",
            "Global DoF velocity indices that affect this site.\n\n"
            "Returns:\n"
            "    NDArray[int]: Shape ``(k,)`` where k is the number of DoFs on the kinematic "
            "path\n        from root to this site's parent link.\n\n"
            "Note:\n"
            "    This is a model property determined by the kinematic tree topology. It does "
            "not\n    depend on simulation state and can be cached by the user.")
        .method<&site_get_pose>("get_pose", "(data)",
                                "Get the pose of the site in the world frame.\n\n"
                                "Returns:\n"
                                "    NDArray[float]: (*data.shape, 7), [x, y, z, i, j, k, w].")
        .method<&site_get_position>("get_position", "(data)",
                                    "Get the position of the site in the world frame.\n\n"
                                    "Returns:\n"
                                    "    NDArray[float]: (*data.shape, 3).")
        .method<&site_get_rotation_mat>(
            "get_rotation_mat", "(data)",
            "Get the rotation matrix of the site in the world frame.\n\n"
            "Returns:\n"
            "    NDArray[float]: (*data.shape, 3, 3).")
        .method<&site_get_jacobian>(
            "get_jacobian", "(data)",
            "Get the compact Jacobian matrix of the site.\n\n"
            "The Jacobian maps DoF velocities to the site's spatial velocity in world frame.\n"
            "Only columns corresponding to ``dof_vel_indices`` are included.\n\n"
            "Returns:\n"
            "    NDArray[float]: (*data.shape, 6, k). The first 3 rows are angular velocity,\n"
            "        the last 3 rows are linear velocity.");
    return b.build();
  }();
  return decl;
}

// --- SceneModel members -------------------------------------------------------

Owned model_sites(const ModelSelf& self) {
  return Owned{new_list(self->sites)};
}
std::size_t model_num_sites(const ModelSelf& self) {
  return self->sites.size();
}
// Only named sites: a position in this list is not a site index.
std::vector<std::string> model_site_names(const ModelSelf& self) {
  std::vector<std::string> out;
  for (const SiteRecord& r : self->model->get<SiteModel>().sites) {
    if (r.site.name) out.push_back(*r.site.name);
  }
  return out;
}
std::optional<std::size_t> model_get_site_index(const ModelSelf& self, const Str& name) {
  return self->model->get<SiteModel>().find(name.value);
}
Owned model_get_site(const ModelSelf& self, const Obj& key) {
  return lookup_entity(key.obj, self->model->get<SiteModel>().names, self->sites, 0,
                       self->sites.size());
}

}  // namespace

const ClassDecl& site_class_decl() {
  return site_class();
}

void build_site_list(PyObject* o) {
  SceneModelValue& v = *value_ptr<SceneModelValue>(o);
  const SiteModel* sites = v.model->try_get<SiteModel>();
  if (sites == nullptr) return;
  v.sites.reserve(sites->sites.size());
  for (std::size_t i = 0; i < sites->sites.size(); ++i) {
    PyObject* s = new_class_instance(site_class(), EntityValue{PyRef::borrow(o), i});
    if (s == nullptr) kavel_utils::fatal("Failed to create PySite");
    v.sites.push_back(PyRef::steal(s));
  }
}

void add_scene_model_site_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_sites>("sites", "List[Site]: All sites of the model, in index order.")
      .property<&model_num_sites>("num_sites", "int: The number of sites.")
      .property<&model_site_names>("site_names",
                                   "List[str]: The names of the named sites, in site index order.")
      .method<&model_get_site>("get_site", "(key)",
                               "Get a site by name or index.\n\n"
                               "Returns:\n    Optional[Site]: The site, or None when there is "
                               "none.")
      .method<&model_get_site_index>("get_site_index", "(name)",
                                     "Get the index of the site named `name`, or None.");
}

}  // namespace kavelune_python

// The batched array methods of `SceneModel`: link poses, the per-world
// gravity override and the initial dof positions.

#include <cmath>

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/scene/compile_scene.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::data::GlobalTransforms;

// The selected links: every link in order, or the given ones checked.
std::vector<std::size_t> resolve_link_indices(const AnySet& model,
                                              const OrNone<Seq<U64>>& indices) {
  const std::size_t n = model.get<kavelune_hl::ApparentModel>().links.size();
  std::vector<std::size_t> out;
  if (!indices.value) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  for (const U64& i : indices.value->value) {
    if (i.value >= n) {
      throw PyRaise{PyExc_ValueError, "link index " + std::to_string(i.value) +
                                          " is out of range (num_links = " + std::to_string(n) +
                                          ")"};
    }
    out.push_back(i.value);
  }
  return out;
}

Owned get_link_poses(const ModelSelf& self, const DataRef& data, const OrNone<Seq<U64>>& indices,
                     const Obj& out) {
  check_same_model(*self, *data);
  const AnySet& m = *self->model;
  const std::vector<std::size_t> links = resolve_link_indices(m, indices);
  const std::size_t item[] = {links.size(), 7};
  return Owned{
      batch_get(*data->worlds, data->selection, item, out.obj,
                [&](std::size_t, const AnySet& w, std::span<Real> row) {
                  const auto& transforms = w.get<GlobalTransforms>().items;
                  for (std::size_t k = 0; k < links.size(); ++k) {
                    const kavelune_hl::RigidTransform x =
                        kavelune_hl::Link::of(m, links[k]).pose_from_transforms(transforms);
                    // From the trace when it is positive, else from the largest
                    // diagonal element: the quaternion of the very matrix stored.
                    const kavelune_hl::Quat q(x.R);
                    Real* o = row.data() + 7 * k;
                    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
                    o[3] = q.x(), o[4] = q.y(), o[5] = q.z(), o[6] = q.w();
                  }
                })};
}

Owned get_gravity_override(const ModelSelf& self, const DataRef& data) {
  check_same_model(*self, *data);
  const km::Options& options = self->model->get<km::Options>();
  const std::size_t item[] = {3};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           std::array<Real, 3> g = options.gravity;
                           if (options.disable_gravity) {
                             g = {0, 0, 0};
                           } else if (const auto* o = w.try_get<km::GravityOverride>()) {
                             g = o->gravity;
                           }
                           std::copy(g.begin(), g.end(), row.begin());
                         })};
}

// A vector with a NaN or infinite component leaves its world as it was.
void set_gravity_override(const ModelSelf& self, const DataMut& data, const Obj& gravity) {
  check_same_model(*self, *data);
  SetterRows rows = read_setter_rows(gravity.obj, "gravity", *data->worlds, data->selection, 3);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [](AnySet& w, std::span<const Real> g) {
        if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2])) return;
        w.get_or_insert_with<km::GravityOverride>([] { return km::GravityOverride{}; }).gravity = {
            g[0], g[1], g[2]};
      });
}

Owned model_compute_init_dof_pos(const ModelSelf& self) {
  const std::vector<Real> q = compute_init_dof_pos(*self->model);
  py::array_t<Real> a(static_cast<py::ssize_t>(q.size()));
  std::copy(q.begin(), q.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}

}  // namespace

void add_scene_model_array_members(ClassBuilder<SceneModelValue>& b) {
  b.method<&get_link_poses>(
       "get_link_poses", "(data, indices=None, out=None)",
       "Get the world poses of links, [x, y, z, i, j, k, w] each.\n\n"
       "Args:\n"
       "    data (SceneData): The scene data.\n"
       "    indices (Sequence[int] | None): The links to read, in order; all links when None.\n"
       "    out (NDArray[float] | None): A C-contiguous, writeable array of the result's shape "
       "and dtype to fill in place.\n\n"
       "Returns:\n"
       "    NDArray[float]: (*data.shape, N, 7); `out` itself when given.")
      .method<&get_gravity_override>(
          "get_gravity_override", "(data)",
          "Get the effective gravity of each selected world, shape (*data.shape, 3).")
      .method<&set_gravity_override>(
          "set_gravity_override", "(data, gravity)",
          "Set the gravity of each selected world: one vector (3,) for every world or one per "
          "world (k, 3). A vector with a NaN or infinite component leaves its world unchanged.")
      .method<&model_compute_init_dof_pos>(
          "compute_init_dof_pos", "()",
          "Compute the model's initial dof positions (joint reference positions and floating "
          "base poses).");
}

}  // namespace kavelune_python

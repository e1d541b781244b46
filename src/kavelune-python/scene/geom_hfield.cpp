// The members of GeomHField that read its height-field asset: the asset
// handle and height sampling, both through the one asset lookup of
// terrain.h (the terrain scanner uses it too).

#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/terrain.h"

namespace kavelune_python {
namespace {

using GeomSelf = Self<EntityValue>;

// A new HField object on every read; None when the geom names no asset of
// the model.
Owned geom_hfield(const GeomSelf& self) {
  std::optional<std::size_t> index;
  {
    ModelRef m = ModelRef::from_object(self->model.get());
    index = hfield_object(*m->model, self->index);
  }
  if (!index) return Owned{Py_NewRef(Py_None)};
  return new_hfield(self->model.get(), *index);
}

Owned sample_height(const GeomSelf& self, const DataRef& data, const Obj& xy, const Obj& out) {
  return geom_sample_height(self->model.get(), self->index, data, xy.obj, out.obj);
}

}  // namespace

void add_geom_hfield_members(ClassBuilder<>& b) {
  b.property<&geom_hfield>("hfield",
                           "Optional[HField]: The height field of this geom, or None when the "
                           "model holds no asset of its name.")
      .method<&sample_height>(
          "sample_height", "(data, xy, out=None)",
          "Sample the terrain surface height at world-space XY coordinates.\n\n"
          "Transforms the given world XY points into the height field's local frame,\n"
          "performs bilinear interpolation on the grid, and returns the world-space Z\n"
          "height for each query point.\n\n"
          "Args:\n"
          "    data (SceneData): The scene data.\n"
          "    xy (numpy.ndarray): World XY points, shape (..., 2): (N, 2) shared by every\n"
          "        world, or (*data.shape, N, 2) one run per world.\n"
          "    out (numpy.ndarray | None): An output array of shape (*data.shape, N).\n\n"
          "Returns:\n"
          "    NDArray[float]: (*data.shape, N) world heights.\n\n"
          "Note:\n"
          "    Points outside the height field boundary are clamped to the nearest edge cell.");
}

}  // namespace kavelune_python

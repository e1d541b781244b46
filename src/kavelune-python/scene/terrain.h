#pragma once
// Height fields seen from Python: the `HField` handle, the one lookup from a
// height-field geom to its asset, the bilinear grid sampling, and the two
// batched readers built on it (`GeomHField.sample_height` and the
// `TerrainScanner` scan).
//
// The `GeomHField` class binds `hfield` and `sample_height` through the two
// entry points below, so that the asset lookup and the sampling exist once.

#include <cstdint>
#include <optional>
#include <span>

#include "kavelune-core/model/hfield.h"
#include "kavelune-python/scene/hfield_grid.h"
#include "kavelune-python/scene/scene_classes.h"

namespace kavelune_python {

// The index of geom `geom`'s height-field asset in the model's height-field
// assets (found by the geom's asset name), or nothing when the geom names
// none or the model holds no asset of that name.
std::optional<std::size_t> hfield_object(const AnySet& model, std::size_t geom);

// A new `HField` object for asset `index` of the model object, or None when
// the index is beyond the model's height fields.
Owned new_hfield(PyObject* model_object, std::size_t index);

// `GeomHField.sample_height(data, xy, out=None)` of geom `geom` of the model
// object `model_object`.
Owned geom_sample_height(PyObject* model_object, std::size_t geom, const DataRef& data,
                         PyObject* xy, PyObject* out);

}  // namespace kavelune_python

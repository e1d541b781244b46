#pragma once
// Argument checks shared by the array setters and entity containers of many
// classes: the shape of an array against one world's shape or a batch of
// worlds, and the selection of entity objects by a slice.

#include <Python.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kavelune-python/layer/ref.h"
#include "kavelune-python/layer/shape_check.h"

namespace kavelune_python {

// The same for a NumPy array (any object with a `shape` tuple); a mismatch
// raises ValueError (throws PyRaise).
bool check_array_shape(PyObject* array, std::size_t batch_dims,
                       std::span<const std::size_t> world_shape,
                       std::optional<std::size_t> expected_batch);

// Entities selected by a key that is exactly a slice: a new list of the same
// objects. `not_a_slice` when the key is anything else; nullptr list with a
// Python error when the slice cannot be evaluated.
struct SliceSelection {
  bool not_a_slice = false;
  PyObject* list = nullptr;
};
SliceSelection extract_slice(const std::vector<PyRef>& entities, PyObject* key);

}  // namespace kavelune_python

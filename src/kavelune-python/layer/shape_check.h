#pragma once
// The shape check of arrays handed to batched setters, as text (no Python),
// so its messages can be tested on their own.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace kavelune_python {

// "[5, 7]"; a zero-dimensional shape is "[]".
std::string shape_text(std::span<const std::size_t> shape);

// Whether an array of `shape` is batched (its first dimension runs over
// worlds) for a data object with `batch_dims` (0 or 1) batch dimensions, or
// the ValueError message. Another batch_dims is fatal.
std::expected<bool, std::string> check_shape(std::span<const std::size_t> shape,
                                             std::size_t batch_dims,
                                             std::span<const std::size_t> world_shape,
                                             std::optional<std::size_t> expected_batch);

}  // namespace kavelune_python

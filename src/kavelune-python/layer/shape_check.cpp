#include <algorithm>
#include <string>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/shape_check.h"

namespace kavelune_python {

std::string shape_text(std::span<const std::size_t> shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

std::expected<bool, std::string> check_shape(std::span<const std::size_t> s, std::size_t batch_dims,
                                             std::span<const std::size_t> w,
                                             std::optional<std::size_t> expected_batch) {
  const auto same = [](std::span<const std::size_t> a, std::span<const std::size_t> b) {
    return std::ranges::equal(a, b);
  };
  const std::string got = "Invalid array shape: " + shape_text(s) + ". Expected shape: ";
  const std::string world = shape_text(w);
  if (batch_dims == 0) {
    if (same(s, w)) return false;
    return std::unexpected(got + world + ".");
  }
  if (batch_dims != 1) kavel_utils::fatal("internal error: entered unreachable code");
  const std::size_t d = s.size();
  const std::size_t n = w.size();
  if (d < n) return std::unexpected(got + "[N, " + world + "] or " + world + ".");
  if (d == n) {
    if (same(s, w)) return false;
    return std::unexpected(got + world + ".");
  }
  if (d == n + 1 && same(s.subspan(1), w)) {
    if (expected_batch && s[0] != *expected_batch) {
      return std::unexpected(got + "[" + std::to_string(*expected_batch) + ", " + world + "] or " +
                             world + ".");
    }
    return true;
  }
  return std::unexpected(got + "[N, " + world + "].");
}

}  // namespace kavelune_python

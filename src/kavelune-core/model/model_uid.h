#pragma once
// ModelUid: the identity of a compiled model. Workspaces remember the uid they
// were prepared for and prepare again when it changes, so every change of a
// model set (each insertion, a clone) draws a fresh uid.

#include <cstdint>
#include <string_view>

#include "kavelune-core/type_paths.h"

namespace kavelune_core::model {

struct ModelUid {
  static constexpr std::string_view kTypePath = type_paths::kModelUid;
  std::uint64_t value = 0;
};

// Draws from the process-wide counter (starts at 1; each draw returns the
// current value and adds one). Atomic: models may be built on many threads.
std::uint64_t next_model_uid();

}  // namespace kavelune_core::model

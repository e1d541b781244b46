#pragma once
// Per-world overrides of model components. A world holds its own copy of a
// model component only once something wrote to it for that world (copy on
// first write); every reader goes through override_or_model, which takes the
// world's copy when there is one and the model's component otherwise. The
// model set stays read-only and shared by all worlds.

#include "kavelune-core/anyset.h"

namespace kavelune_core::model {

// The world's copy of T, else the model's; nullptr when neither holds T.
template <class T>
const T* override_or_model(const AnySet& model, const AnySet& world) {
  if (const T* own = world.try_get<T>()) return own;
  return model.try_get<T>();
}

// The world's own copy of T for writing, made from the model's component at
// the first write. Without a model component to copy this is the fatal
// "Type not found" of the model set.
template <class T>
T& override_for_write(const AnySet& model, AnySet& world) {
  if (T* own = world.try_get_mut<T>()) return *own;
  return world.insert<T>(T(model.get<T>()));
}

}  // namespace kavelune_core::model

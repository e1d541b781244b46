#pragma once
// Record merge over the field tables: optional values, plain values, lists,
// name-keyed maps and nested records each follow their rule in
// kavel-utils/merge (modes KeepExisting, Override, NoConflict).

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/reflect/traits.h"
#include "kavel-utils/merge/merge.h"

namespace brevant_scene_descriptor {

using kavel_utils::MergeMode;
using kavel_utils::MergeResult;

template <class R>
requires reflect::IsRecord<R> MergeResult merge(R& self, R&& other, MergeMode mode);

namespace reflect::detail {

template <class T>
MergeResult merge_field(T& self, T&& other, MergeMode mode, std::string_view name) {
  if constexpr (is_optional<T>::value) {
    return kavel_utils::merge_optional(self, std::move(other), mode);
  } else if constexpr (is_vector<T>::value) {
    return kavel_utils::merge_list(self, std::move(other), mode);
  } else if constexpr (is_string_map<T>::value) {
    return kavel_utils::merge_map(self, std::move(other), mode);
  } else if constexpr (IsRecord<T>) {
    return merge(self, std::move(other), mode);
  } else {
    return kavel_utils::merge_plain(self, std::move(other), mode, name);
  }
}

}  // namespace reflect::detail

template <class R>
requires reflect::IsRecord<R> MergeResult merge(R& self, R&& other, MergeMode mode) {
  MergeResult result;
  std::apply(
      [&](const auto&... f) {
        // Declaration order; the first failure stops the remaining fields.
        ((result = result ? reflect::detail::merge_field(self.*(f.member),
                                                         std::move(other.*(f.member)), mode, f.name)
                          : result),
         ...);
      },
      reflect::Record<R>::fields());
  return result;
}

}  // namespace brevant_scene_descriptor

#pragma once
// Field-by-field combination of two partial records.
//
// A record type takes part by providing, findable by argument-dependent
// lookup, `MergeResult merge(T& self, T&& other, MergeMode mode)` that merges
// its fields in declaration order with the helpers below and stops at the
// first failure (earlier fields stay merged, later ones untouched). The other
// record is consumed either way.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"

namespace kavel_utils {

enum class MergeMode : std::uint8_t {
  KeepExisting = 0,  // values already present stay; the other side fills what is unset
  Override = 1,      // values present on the other side replace
  NoConflict = 2,    // the other side fills what is unset; a value on both sides fails
};

using MergeResult = std::expected<void, std::string>;

template <class T>
MergeResult merge_optional(std::optional<T>& self, std::optional<T>&& other, MergeMode mode) {
  if (!other) return {};
  if (!self || mode == MergeMode::Override) {
    self = std::move(other);
    return {};
  }
  if (mode == MergeMode::NoConflict) {
    return std::unexpected("Conflict found during merge_no_conflict for Option");
  }
  return {};
}

// A value that is always present is never compared: under NoConflict it fails
// even when both sides hold the same value.
template <class T>
MergeResult merge_plain(T& self, T&& other, MergeMode mode, std::string_view field) {
  switch (mode) {
    case MergeMode::KeepExisting:
      return {};
    case MergeMode::Override:
      self = std::move(other);
      return {};
    default:
      return std::unexpected("Conflict found during merge_no_conflict for field " +
                             std::string(field));
  }
}

// Lists concatenate in every mode, self's elements first.
template <class T, class A>
MergeResult merge_list(std::vector<T, A>& self, std::vector<T, A>&& other, MergeMode) {
  self.insert(self.end(), std::make_move_iterator(other.begin()),
              std::make_move_iterator(other.end()));
  return {};
}

// Maps keyed by name, entry by entry in the other map's order.
template <class M>
MergeResult merge_map(M& self, M&& other, MergeMode mode) {
  for (auto& [key, value] : other) {
    auto it = self.find(key);
    if (it == self.end()) {
      self.emplace(key, std::move(value));
    } else if (mode == MergeMode::Override) {
      it->second = std::move(value);
    } else if (mode == MergeMode::NoConflict) {
      return std::unexpected("Conflict key found during merge_no_conflict: " + std::string(key));
    }
  }
  return {};
}

template <class T>
concept Merge = requires(T& a, T&& b, MergeMode m) {
  { merge(a, std::move(b), m) } -> std::same_as<MergeResult>;
};

// Folds the sections into `initial` in order with Override: lists accumulate,
// the last section that sets a value wins.
template <Merge T>
T merge_fold(T initial, std::vector<T> sections) {
  for (T& section : sections) {
    if (!merge(initial, std::move(section), MergeMode::Override)) fatal("unreachable");
  }
  return initial;
}

}  // namespace kavel_utils

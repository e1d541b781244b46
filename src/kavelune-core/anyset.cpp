#include "kavelune-core/anyset.h"

#include <fmt/format.h>

#include "kavelune-core/model/model_uid.h"

namespace kavelune_core {

namespace detail {
void fatal_missing(const char* prefix, std::string_view path) {
  kavel_utils::fatal(fmt::format("{}{}", prefix, path));
}
void fatal_duplicate_query() {
  kavel_utils::fatal("Duplicate type is not allowed in query");
}
}  // namespace detail

void AnySet::fatal_exists(std::string_view path) {
  kavel_utils::fatal(fmt::format("data already exists {}", path));
}

void AnySet::fatal_downcast() {
  kavel_utils::fatal("downcast failed");
}

AnySet AnySet::clone() const {
  AnySet out;
  out.map_.reserve(map_.size());
  for (const auto& [id, c] : map_) out.map_.emplace(id, c->clone());
  return out;
}

std::unique_ptr<Component> AnySet::insert_any(std::unique_ptr<Component> component) {
  const TypeId id = component->type_id();
  std::unique_ptr<Component> old;
  auto it = map_.find(id);
  if (it != map_.end()) {
    old = std::exchange(it->second, std::move(component));
  } else {
    map_.emplace(id, std::move(component));
  }
  after_insert();
  return old;
}

void AnySet::after_insert() {
  if (auto* uid = try_get_mut<model::ModelUid>()) uid->value = model::next_model_uid();
}

}  // namespace kavelune_core

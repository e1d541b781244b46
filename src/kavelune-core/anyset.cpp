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
  for (const auto& [id, c] : map_) {
    auto copy = c->clone();
    Component* p = copy.get();
    out.map_.emplace(id, std::move(copy));
    out.fill_slot(id, p);
  }
  return out;
}

std::unique_ptr<Component> AnySet::insert_any(std::unique_ptr<Component> component) {
  const TypeId id = component->type_id();
  std::unique_ptr<Component> old;
  auto it = map_.find(id);
  Component* c = component.get();
  if (it != map_.end()) {
    clear_slot(id, it->second.get());
    old = std::exchange(it->second, std::move(component));
  } else {
    map_.emplace(id, std::move(component));
  }
  fill_slot(id, c);
  after_insert();
  return old;
}

void AnySet::after_insert() {
  if (auto* uid = try_get_mut<model::ModelUid>()) uid->value = model::next_model_uid();
}

}  // namespace kavelune_core

#pragma once
// The numbering of a scene's links shared by every compile plug-in and the
// high-level model: bodies in list order; within a body its root link first,
// then depth first, a link before its children, children in list order.
//
// Records hung in the world or on links (lights, Gaussian splats, cameras)
// are collected by one template in that order: first the world-level ones,
// then each link's, each paired with its link's walk index (none for the
// world).

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/world.h"

namespace kavelune {

using brevant_scene_descriptor::Hierarchy;
using brevant_scene_descriptor::Link;

class SceneLinkWalk {
 public:
  explicit SceneLinkWalk(const Hierarchy& hierarchy) : hierarchy_(hierarchy) {}

  // The next link with its index, or nothing when every link was visited.
  std::optional<std::pair<std::size_t, const Link*>> next() {
    if (stack_.empty()) {
      if (body_ == hierarchy_.bodies.size()) return std::nullopt;
      stack_.push_back(&hierarchy_.bodies[body_++].link);
    }
    const Link* link = stack_.back();
    stack_.pop_back();
    // Last child pushed first, so the first child is visited next.
    for (auto it = link->children.rbegin(); it != link->children.rend(); ++it) {
      stack_.push_back(&*it);
    }
    return std::pair{index_++, link};
  }

 private:
  const Hierarchy& hierarchy_;
  std::size_t body_ = 0;
  std::size_t index_ = 0;
  std::vector<const Link*> stack_;
};

// One collected record and the link it hangs on (none: the world).
template <class T>
struct Attached {
  std::optional<std::size_t> link;
  T item;
  bool operator==(const Attached&) const = default;
};

// Copies of the hierarchy's `world_items`, then of every link's `link_items`
// in walk order; `visit(link, item)` sees each before it is copied.
template <class T, class Visit>
std::vector<Attached<T>> collect_attached(const Hierarchy& h, const std::vector<T>& world_items,
                                          std::vector<T> Link::*link_items, Visit&& visit) {
  std::vector<Attached<T>> out;
  for (const T& item : world_items) {
    visit(std::optional<std::size_t>{}, item);
    out.push_back({std::nullopt, item});
  }
  SceneLinkWalk walk(h);
  while (auto next = walk.next()) {
    for (const T& item : next->second->*link_items) {
      visit(std::optional<std::size_t>{next->first}, item);
      out.push_back({next->first, item});
    }
  }
  return out;
}

template <class T>
std::vector<Attached<T>> collect_attached(const Hierarchy& h, const std::vector<T>& world_items,
                                          std::vector<T> Link::*link_items) {
  return collect_attached(h, world_items, link_items, [](const auto&, const T&) {});
}

}  // namespace kavelune

#pragma once
// Test geoms for the contact scenes: one geom per link, made of that link's
// colliders, so geom g is link g (links without colliders give empty geoms).

#include <optional>
#include <utility>
#include <vector>

#include "kavelune-collision/query.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_collision::testing {

struct LinkGeoms {
  std::vector<std::pair<Index, Index>> ranges;
  std::vector<Index> collider_geom;
  std::vector<std::optional<Index>> owner;

  explicit LinkGeoms(const kavelune_core::AnySet& model) {
    const auto& scene = model.get<kavelune_core::model::LowPhyScene>();
    for (Index l = 0; l < scene.links.size(); ++l) {
      const auto& cs = scene.links[l].colliders;
      ranges.push_back({cs.empty() ? 0 : cs.front(), cs.size()});
      owner.push_back(l);
    }
    collider_geom.assign(scene.colliders.size(), kNone);
    for (Index c = 0; c < scene.colliders.size(); ++c) collider_geom[c] = scene.colliders[c].owner;
  }
  GeomMap map() const { return {ranges, collider_geom, owner}; }
};

}  // namespace kavelune_collision::testing

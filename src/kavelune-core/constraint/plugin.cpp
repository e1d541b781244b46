#include "kavelune-core/constraint/plugin.h"

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugin_set.h"

namespace kavelune_core::pipeline {

using kavel_utils::check_index;

void UnionContext::union_links(uint64_t link_a, uint64_t link_b) {
  join(link_a, link_b, false);
}

void UnionContext::union_links_mass_groups(uint64_t link_a, uint64_t link_b) {
  join(link_a, link_b, true);
}

void UnionContext::join(uint64_t link_a, uint64_t link_b, bool mass_groups) {
  if (link_a == 0 || link_b == 0) return;
  const auto& scene = model.get<model::LowPhyScene>();
  check_index(link_a, scene.link_to_articulation.size(), "link to articulation");
  check_index(link_b, scene.link_to_articulation.size(), "link to articulation");
  uint64_t a = scene.link_to_articulation[link_a];
  uint64_t b = scene.link_to_articulation[link_b];
  if (a > 0xffffffffull || b > 0xffffffffull) {
    kavel_utils::fatal("articulation index exceeds u32::MAX");
  }
  if (mass_groups) {
    union_find.union_mass_groups(a, b);
  } else {
    union_find.union_islands(a, b);
  }
}

namespace {
Real lambda_of(std::span<const Real> impulses, std::span<const uint64_t> index, uint64_t start,
               uint64_t k) {
  check_index(start + k, index.size(), "row index map");
  uint64_t pos = index[start + k];
  check_index(pos, impulses.size(), "row impulses");
  return impulses[pos];
}
}  // namespace

Real AfterSolveContext::unilateral_lambda(uint64_t k) const {
  return lambda_of(unilateral_impulses, unilateral_index, unilateral_start, k);
}
Real AfterSolveContext::equality_lambda(uint64_t k) const {
  return lambda_of(equality_impulses, equality_index, equality_start, k);
}

}  // namespace kavelune_core::pipeline

namespace kavelune_core {

void ConstraintPluginData::reset(std::size_t plugin_count) {
  unilateral_offsets.assign(plugin_count + 1, 0);
  equality_offsets.assign(plugin_count + 1, 0);
}

ConstraintPluginData ConstraintPluginData::for_model(const AnySet& model) {
  ConstraintPluginData d;
  d.prepare_for_model(model);
  return d;
}

void ConstraintPluginData::prepare_for_model(const AnySet& model) {
  reset(model.get<pipeline::ConstraintPluginSet>().len());
}

}  // namespace kavelune_core

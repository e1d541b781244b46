#include "kavelune/resource/kavelune.h"

#include <fmt/format.h>

#include "brevant-parallel/fork_join.h"
#include "kavel-utils/fatal.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune/step/world_step.h"

namespace kavelune {
namespace {

using Clock = std::chrono::steady_clock;

float model_timestep(const AnySet& model) {
  return static_cast<float>(model.get_data<kavelune_core::model::Options>().timestep);
}

}  // namespace

AnySet new_world_data(const AnySet& model) {
  return kavelune_core::model::new_world_data(model);
}

template <class F>
void Kavelune::for_each_world(F&& f) {
  if (worlds.size() <= kSequentialWorlds) {
    for (SimWorld& w : worlds) f(w);
    return;
  }
  brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), worlds.size(),
                                  [&](std::size_t begin, std::size_t end) {
                                    for (std::size_t i = begin; i < end; ++i) f(worlds[i]);
                                  });
}

std::expected<std::uint64_t, std::string> Kavelune::set_model(AnySet model) {
  if (model_) kavel_utils::fatal("assertion failed: self.model.is_none()");
  const float h = model_timestep(model);
  const auto step = duration_from_seconds(h);
  if (!step || step->count() == 0) {
    return std::unexpected(fmt::format("timestep must be positive and finite, got {}", h));
  }
  model_.emplace(std::move(model));
  return ++model_generation_;
}

void Kavelune::clear() {
  worlds.clear();
  model_.reset();
}

Duration Kavelune::time_step() const {
  // set_model refused every other step; a change made since is a broken invariant.
  const float h = model_timestep(*model_);
  const auto step = duration_from_seconds(h);
  if (!step || step->count() == 0)
    kavel_utils::fatal("timestep must be positive and finite, got {}", h);
  return *step;
}

std::size_t Kavelune::add_world() {
  if (!model_) kavel_utils::fatal("Model not set");
  worlds.push_back(
      SimWorld{{}, {}, {}, std::chrono::milliseconds(16), false, new_world_data(*model_)});
  return worlds.size() - 1;
}

void Kavelune::reset_worlds() {
  if (!model_) return;
  for (SimWorld& w : worlds) {
    w.data = new_world_data(*model_);
    w.accumulator = Duration(0);
    w.sim_time = Duration(0);
    for (const auto& hook : w.reset_hooks) hook(*model_, w.data);
    forward_world(*model_, w.data);
  }
}

void Kavelune::forward_worlds() {
  if (!model_) return;
  for_each_world([&](SimWorld& w) { forward_world(*model_, w.data); });
}

void Kavelune::step_worlds() {
  if (!model_) return;
  const Duration h = time_step();
  for (SimWorld& w : worlds) {
    w.sim_time += h;
    step_world(*model_, w.data);
  }
}

void Kavelune::advance_world(SimWorld& w, Duration d, Duration h) {
  if (w.paused) return;
  w.accumulator += d;
  const Clock::time_point t0 = Clock::now();
  while (w.accumulator >= h) {
    w.accumulator -= h;
    w.sim_time += h;
    step_world(*model_, w.data);
    if (Clock::now() - t0 > w.time_budget) break;
  }
}

void Kavelune::step_worlds_with(Duration d) {
  if (!model_) return;
  const Duration h = time_step();
  for_each_world([&](SimWorld& w) { advance_world(w, d, h); });
}

std::expected<void, std::string> Kavelune::apply_keyframe(const Keyframe& k,
                                                          bool first_row_for_all) {
  if (!model_) return {};
  const KeyframeShape shape = keyframe_shape(*model_);
  if (auto r = k.check(shape, first_row_for_all ? 1 : worlds.size()); !r) return r;
  const AnySet& model = *model_;
  std::vector<SimWorld>& all = worlds;
  auto apply = [&](SimWorld& w) {
    const std::size_t i = static_cast<std::size_t>(&w - all.data());
    k.row(shape, first_row_for_all ? 0 : i).apply_to_world(model, w.data);
  };
  for_each_world(apply);
  if (k.time) {
    const Duration t = *duration_from_seconds(*k.time);
    for (SimWorld& w : worlds) w.sim_time = t;
  }
  forward_worlds();
  return {};
}

}  // namespace kavelune

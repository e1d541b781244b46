#pragma once
// Kavelune: the simulator resource of the engine apps. One compiled model and
// its worlds; each frame's real elapsed time becomes whole steps per world on
// the model's fixed time step, bounded per world by a wall-clock budget.
//
// Design:
//  * Per-world work (advance, forward, keyframe rows) runs on the shared
//    worker pool above 1000 worlds, each world in exactly one job, and in
//    index order on the calling thread otherwise; worlds are independent, so
//    both roads give the same results.
//  * The time step must be positive and finite: set_model refuses any other,
//    since a zero step would spin the whole budget each frame and a negative
//    or NaN one cannot become a duration.
//  * The accumulator has no upper bound: a simulation slower than real time
//    keeps its backlog for later frames.
//  * Threading: the app hands the resource to one system at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune/resource/keyframe.h"

namespace kavelune {

struct SimWorld {
  using ResetHook = std::function<void(const AnySet& model, AnySet& data)>;

  std::vector<ResetHook> reset_hooks;  // called after every reset of the world
  Duration accumulator{0};             // real time not yet turned into steps
  Duration sim_time{0};                // h per step taken
  Duration time_budget = std::chrono::milliseconds(16);
  bool paused = false;  // not advanced by real time; single steps still apply
  AnySet data;
};

// A fresh world's data for `model` (not brought forward).
AnySet new_world_data(const AnySet& model);

class Kavelune {
 public:
  static constexpr std::string_view kTypePath = "kavelune::kavelune::Kavelune";
  // Above this many worlds the per-world work goes to the shared pool.
  static constexpr std::size_t kSequentialWorlds = 1000;

  std::vector<SimWorld> worlds;

  // Stores the model and returns the new generation (1 for the first model).
  // A model already present is fatal (callers clear first); a time step that
  // is not positive and finite is refused and nothing is stored.
  std::expected<std::uint64_t, std::string> set_model(AnySet model);
  // Drops the model and every world; the generation stays.
  void clear();
  const AnySet* model() const { return model_ ? &*model_ : nullptr; }
  std::uint64_t model_generation() const { return model_generation_; }

  // Appends a fresh world and returns its index; fatal "Model not set"
  // without a model. The world is not brought forward.
  std::size_t add_world();
  // Fresh data, zero times, then the world's hooks, then a forward pass;
  // paused and time_budget stay.
  void reset_worlds();
  void forward_worlds();
  // One step per world, in order on this thread; paused worlds too.
  void step_worlds();
  // Advances every unpaused world by d of real time (see advance_world).
  void step_worlds_with(Duration d);
  // Checks the keyframe against the model and the number of worlds, then
  // loads row 0 into every world (first_row_for_all) or row i into world i,
  // sets sim_time from its time, and brings every world forward. A refused
  // keyframe touches no world. Without a model, nothing.
  std::expected<void, std::string> apply_keyframe(const Keyframe& k, bool first_row_for_all);

  // The model's time step as a duration.
  Duration time_step() const;

  // accumulator += d; then while a whole step is due: take it (sim_time +=
  // h, step_world), stopping early once the time spent exceeds the world's
  // budget. Paused worlds are left alone.
  void advance_world(SimWorld& world, Duration d, Duration h);

 private:
  template <class F>
  void for_each_world(F&& f);

  std::optional<AnySet> model_;
  std::uint64_t model_generation_ = 0;
};

}  // namespace kavelune

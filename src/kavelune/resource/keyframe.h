#pragma once
// Keyframes as loaded into running worlds: positions, velocities and
// controls for one world (one row) or for every world (one row per world),
// and an optional time that also sets the world's step counter.
//
// A keyframe is checked whole before any world is touched: every non-empty
// list must be a whole number of rows of the model's sizes, with enough rows
// for the worlds that take them, and its time must be a finite,
// non-negative number of seconds.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"

namespace kavelune {

using kavel_utils::Real;
using kavelune_core::AnySet;
using Duration = std::chrono::nanoseconds;

// Seconds (f32) as a duration, widened to f64 and rounded to the nearest
// nanosecond; nothing for a negative, non-finite or out-of-range time.
std::optional<Duration> duration_from_seconds(float seconds);

// The per-row sizes a model gives a keyframe.
struct KeyframeShape {
  std::size_t nq = 0;  // position coordinates
  std::size_t nv = 0;  // degrees of freedom
  std::size_t nu = 0;  // actuators
};

// nq and nv from the model's LowPhyScene, nu from its actuator set (0
// without one, so that any control is refused).
KeyframeShape keyframe_shape(const AnySet& model);

struct Keyframe {
  std::vector<Real> qpos;
  std::vector<Real> qvel;
  std::vector<Real> ctrl;
  std::optional<std::string> name;
  std::optional<float> time;

  // Whether `rows` rows can be cut from every non-empty list; the message
  // names the first list that does not fit.
  std::expected<void, std::string> check(const KeyframeShape& shape, std::size_t rows) const;

  // Row r: each non-empty list's slice [size·r, size·(r+1)); name and time
  // copied. The keyframe must have passed check() for more than r rows.
  Keyframe row(const KeyframeShape& shape, std::size_t r) const;

  // Writes a one-row keyframe into a world: positions, velocities and
  // controls from offset 0 (shorter lists leave the rest), and with a time the world's
  // step counter becomes time / timestep in f32, truncated (FrameData is
  // created when absent). The keyframe must have passed check() for one row.
  void apply_to_world(const AnySet& model, AnySet& data) const;
};

// time / timestep in f32 as a step count: truncated toward zero; negative
// and not-a-number give 0, 2^32 and beyond 4294967295.
std::uint32_t keyframe_step_count(float time, float timestep);

}  // namespace kavelune

#pragma once
// FrameData: one world's step timing, kept in the world's data set. Created
// by the world's first step (or by a keyframe that carries a time), never by
// a forward pass.
//
// The window holds the durations of the last 60 steps in a fixed ring, so
// recording a step never allocates. The mean is carried from call to call
// (stored mean x count, plus the new sample, minus the dropped one), not
// re-summed: constant time per step, with rounding that accumulates.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavelune {

struct FrameData {
  static constexpr std::string_view kTypePath = "kavelune::plugins::frame::FrameData";
  static constexpr std::size_t kWindow = 60;
  using Clock = std::chrono::steady_clock;

  std::array<float, kWindow> ring{};            // samples in seconds; see front_index
  std::size_t len = 0;                          // samples held, at most kWindow
  std::size_t head = 0;                         // slot of the oldest sample
  std::optional<Clock::time_point> step_start;  // set only while a step runs
  std::uint32_t step_count = 0;                 // completed steps; wraps to 0
  float last_frame_time = 0.0f;
  float mean_frame_time = 0.0f;

  // The i-th sample from the oldest (i below len).
  float frame_time(std::size_t i) const { return ring[(head + i) % kWindow]; }

  // Records one step's duration x: sum = mean * len + x, minus the oldest
  // sample when the window was full; mean = sum / new len; last = x.
  void push_frame_time(float x);

  // End of a successful step: count it (wrapping) and record the time since
  // step_start, which is cleared.
  void finish_step(Clock::time_point now);
};

// Seconds as f32: whole seconds plus the nanosecond part / 1e9.
float duration_seconds_f32(std::chrono::nanoseconds d);

}  // namespace kavelune

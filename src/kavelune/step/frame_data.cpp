#include "kavelune/step/frame_data.h"

#include <utility>

namespace kavelune {

void FrameData::push_frame_time(float x) {
  float sum = mean_frame_time * static_cast<float>(len);
  sum = sum + x;
  if (len == kWindow) {
    sum = sum - ring[head];
    ring[head] = x;
    head = (head + 1) % kWindow;
  } else {
    ring[(head + len) % kWindow] = x;
    ++len;
  }
  mean_frame_time = sum / static_cast<float>(len);
  last_frame_time = x;
}

void FrameData::finish_step(Clock::time_point now) {
  step_count += 1;  // unsigned: wraps
  const std::optional<Clock::time_point> start = std::exchange(step_start, std::nullopt);
  if (start) push_frame_time(duration_seconds_f32(now - *start));
}

float duration_seconds_f32(std::chrono::nanoseconds d) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = d - secs;
  return static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

}  // namespace kavelune

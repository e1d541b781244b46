#pragma once
// Log levels and level filters.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavel_log {

// From most to least verbose.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// What a directive lets through: Off, or everything up to a level. The
// numeric value is the verbosity, so `a <= b` means "a lets through less".
enum class LevelFilter : std::uint8_t {
  Off = 0,
  Error = 1,
  Warn = 2,
  Info = 3,
  Debug = 4,
  Trace = 5
};

constexpr std::uint8_t verbosity(Level level) {
  return static_cast<std::uint8_t>(5 - static_cast<std::uint8_t>(level));
}
constexpr LevelFilter to_filter(Level level) {
  return static_cast<LevelFilter>(verbosity(level));
}
constexpr bool lets_through(LevelFilter filter, Level level) {
  return verbosity(level) <= static_cast<std::uint8_t>(filter);
}

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);
std::string_view level_filter_name(LevelFilter filter);

// Level names in any case, "off", or a digit 0-5 (0 = off, 5 = trace).
std::optional<LevelFilter> parse_level_filter(std::string_view text);

}  // namespace kavel_log

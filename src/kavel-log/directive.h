#pragma once
// Per-target filter directives.
//
// Grammar (one directive):
//   level                          sets the default for every target
//   target[=level]                 "::"-separated module-path prefix; no level
//                                  means TRACE
//   [target][span{field[=value],...}][=level]
// Levels are case-insensitive names, "off", or digits 0-5. Span and field
// constraints are parsed and kept (a later directive with the same target and
// constraints replaces an earlier one), but our events carry no span context,
// so a directive with constraints never selects an event.
//
// For an event, the most specific matching directive decides: a longer
// target beats a shorter one, a directive without target matches everything
// and is the least specific. With no matching directive nothing is shown.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavel-log/level.h"

namespace kavel_log {

struct FieldMatch {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const FieldMatch&) const = default;
};

struct Directive {
  std::optional<std::string> target;
  std::optional<std::string> span;
  std::vector<FieldMatch> fields;
  LevelFilter level = LevelFilter::Trace;

  bool has_constraints() const { return span.has_value() || !fields.empty(); }
  bool same_key(const Directive& o) const {
    return target == o.target && span == o.span && fields == o.fields;
  }
};

// The error text on failure (for example "invalid filter directive").
std::expected<Directive, std::string> parse_directive(std::string_view text);

class LogFilter {
 public:
  // Replaces an earlier directive with the same target and constraints.
  void add(Directive d);
  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive can let through.
  LevelFilter max_level() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// Name of the environment variable read once at installation.
inline constexpr const char* kLogEnvVar = "KAVELUNE_LOG";

// The built-in directives for libraries the engine may link into the
// process, as one comma-separated text ending with a comma.
extern const char* const kBuiltinLogDirectives;

// Base level first, then the built-in list, then the environment directives.
std::expected<LogFilter, std::string> build_log_filter(const std::vector<Directive>& env,
                                                       Level base);

// Splits the value of the environment variable into directives. A piece that
// does not parse absorbs the next comma (so a comma inside a field list
// stays inside its directive). When the text ends in a piece that does not
// parse, `error` receives its parse error and the result is empty.
std::vector<Directive> parse_env_log_directives(std::string_view value, std::string* error);

// Reads KAVELUNE_LOG. Unset, empty or not valid UTF-8: no directives. An
// invalid tail writes one warning line to stderr and discards them all.
std::vector<Directive> read_env_log_directives();

}  // namespace kavel_log

#include "kavel-log/directive.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "kavel-utils/enum_names.h"
#include "kavel-utils/utf8.h"

namespace kavel_log {
namespace {

constexpr std::string_view kLevelError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";
constexpr std::string_view kInvalidDirective = "invalid filter directive";

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_target_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-';
}

bool is_field_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

// "span{a=1,b}" (the text between the brackets).
bool parse_span(std::string_view s, Directive& d) {
  const std::size_t brace = s.find('{');
  const std::string_view name = s.substr(0, brace);
  if (name.find_first_of("{}[]=,") != std::string_view::npos) return false;
  if (!name.empty()) d.span = std::string(name);
  if (brace == std::string_view::npos) return true;
  if (s.back() != '}') return false;
  std::string_view list = s.substr(brace + 1, s.size() - brace - 2);
  if (list.find_first_of("{}") != std::string_view::npos) return false;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trim(list.substr(0, comma));
    const std::size_t eq = item.find('=');
    FieldMatch f{std::string(item.substr(0, eq)), std::nullopt};
    if (f.name.empty() || !std::all_of(f.name.begin(), f.name.end(), is_field_name_char)) {
      return false;
    }
    if (eq != std::string_view::npos) f.value = std::string(item.substr(eq + 1));
    d.fields.push_back(std::move(f));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

namespace {
constexpr auto kLevelNames = std::to_array<kavel_utils::EnumName<Level>>({
    {Level::Trace, "TRACE"},
    {Level::Debug, "DEBUG"},
    {Level::Info, "INFO"},
    {Level::Warn, "WARN"},
    {Level::Error, "ERROR"},
});
constexpr auto kLevelFilterNames = std::to_array<kavel_utils::EnumName<LevelFilter>>({
    {LevelFilter::Off, "OFF"},
    {LevelFilter::Error, "ERROR"},
    {LevelFilter::Warn, "WARN"},
    {LevelFilter::Info, "INFO"},
    {LevelFilter::Debug, "DEBUG"},
    {LevelFilter::Trace, "TRACE"},
});
}  // namespace

std::string_view level_name(Level level) {
  return kavel_utils::enum_name(kLevelNames, level, "?");
}

std::string_view level_filter_name(LevelFilter filter) {
  return kavel_utils::enum_name(kLevelFilterNames, filter, "?");
}

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') {
    return static_cast<LevelFilter>(text[0] - '0');
  }
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::uint8_t v = 0; v <= 5; ++v) {
    std::string name(level_filter_name(static_cast<LevelFilter>(v)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == name) return static_cast<LevelFilter>(v);
  }
  return std::nullopt;
}

std::expected<Directive, std::string> parse_directive(std::string_view text) {
  text = trim(text);
  Directive d;
  if (auto bare = parse_level_filter(text)) {
    d.level = *bare;
    return d;
  }
  // The level follows the first "=" outside the span brackets.
  std::size_t eq = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']') --depth;
    if (text[i] == '=' && depth == 0) {
      eq = i;
      break;
    }
  }
  std::string_view lhs = text.substr(0, eq);
  if (eq != std::string_view::npos) {
    auto level = parse_level_filter(text.substr(eq + 1));
    if (!level) return std::unexpected(std::string(kLevelError));
    d.level = *level;
  }
  const std::size_t bracket = lhs.find('[');
  const std::string_view target = lhs.substr(0, bracket);
  if (!std::all_of(target.begin(), target.end(), is_target_char)) {
    return std::unexpected(std::string(kInvalidDirective));
  }
  if (!target.empty()) d.target = std::string(target);
  if (bracket != std::string_view::npos) {
    if (lhs.back() != ']' || !parse_span(lhs.substr(bracket + 1, lhs.size() - bracket - 2), d)) {
      return std::unexpected(std::string(kInvalidDirective));
    }
  }
  if (!d.target && !d.has_constraints()) return std::unexpected(std::string(kInvalidDirective));
  return d;
}

void LogFilter::add(Directive d) {
  for (Directive& e : directives_) {
    if (e.same_key(d)) {
      e = std::move(d);
      return;
    }
  }
  directives_.push_back(std::move(d));
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  std::size_t best_rank = 0;
  for (const Directive& d : directives_) {
    if (d.has_constraints()) continue;
    std::size_t rank = 0;
    if (d.target) {
      const std::string& t = *d.target;
      const bool matches = target == t || (target.size() > t.size() + 1 && target.starts_with(t) &&
                                           target.substr(t.size(), 2) == "::");
      if (!matches) continue;
      rank = t.size() + 1;
    }
    if (best == nullptr || rank > best_rank) {
      best = &d;
      best_rank = rank;
    }
  }
  return best != nullptr && lets_through(best->level, level);
}

LevelFilter LogFilter::max_level() const {
  LevelFilter m = LevelFilter::Off;
  for (const Directive& d : directives_) m = std::max(m, d.level);
  return m;
}

// Ends with a comma, like every list written for this variable's syntax.
const char* const kBuiltinLogDirectives =
    "wgpu_core=error,"
    "naga=warn,"
    "symphonia_bundle_mp3::demuxer=warn,"
    "symphonia_format_caf::demuxer=warn,"
    "symphonia_format_isomp4::demuxer=warn,"
    "symphonia_format_mkv::demuxer=warn,"
    "symphonia_format_ogg::demuxer=warn,"
    "symphonia_format_riff::demuxer=warn,"
    "symphonia_format_wav::demuxer=warn,"
    "calloop::loop_logic=error,"
    "calloop::sources=debug,";

std::expected<LogFilter, std::string> build_log_filter(const std::vector<Directive>& env,
                                                       Level base) {
  LogFilter filter;
  auto base_directive = parse_directive(level_name(base));
  if (!base_directive) return std::unexpected("invalid base log level: " + base_directive.error());
  filter.add(std::move(*base_directive));
  std::string_view rest = kBuiltinLogDirectives;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (piece.empty()) continue;
    auto d = parse_directive(piece);
    if (!d) {
      return std::unexpected(
          fmt::format("invalid built-in logging directive {}: {}", piece, d.error()));
    }
    filter.add(std::move(*d));
  }
  for (const Directive& d : env) filter.add(d);
  return filter;
}

std::vector<Directive> parse_env_log_directives(std::string_view value, std::string* error) {
  std::vector<Directive> out;
  std::size_t start = 0;
  for (std::size_t comma = value.find(','); comma != std::string_view::npos;
       comma = value.find(',', comma + 1)) {
    const std::string_view candidate = value.substr(start, comma - start);
    if (candidate.empty()) {
      start = comma + 1;
      continue;
    }
    if (auto d = parse_directive(candidate)) {
      out.push_back(std::move(*d));
      start = comma + 1;
    }
  }
  const std::string_view last = value.substr(start);
  if (last.empty()) return out;
  auto d = parse_directive(last);
  if (d) {
    out.push_back(std::move(*d));
    return out;
  }
  if (error != nullptr) *error = d.error();
  return {};
}

std::vector<Directive> read_env_log_directives() {
  const char* value = std::getenv(kLogEnvVar);
  if (value == nullptr || *value == '\0' || !kavel_utils::is_valid_utf8(value)) return {};
  std::string error;
  std::vector<Directive> out = parse_env_log_directives(value, &error);
  if (!error.empty()) {
    const std::string line =
        fmt::format("kavel-log ignored invalid {} directives: {}\n", kLogEnvVar, error);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return out;
}

}  // namespace kavel_log

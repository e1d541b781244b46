#pragma once
// Error enumerations keep one table of (variant, message template); each
// variant's fields are turned into their text forms first (display or debug,
// as the message wants) and then dropped into the template's "{}" holes in
// order. Keeping the templates as data means a variant's text lives in
// exactly one row.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kavel_utils {

// `templ` with its n-th "{}" replaced by the n-th argument; holes without an
// argument stay as they are.
inline std::string fill_template(std::string_view templ, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(templ.size() + 32);
  auto arg = args.begin();
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += templ[i];
    }
  }
  return out;
}

}  // namespace kavel_utils

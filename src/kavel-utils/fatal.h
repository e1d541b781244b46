#pragma once
// A broken invariant aborts the current call: the one fatal error type of the
// whole system. It unwinds like any exception, so scoped guards still return
// scratch objects and record profiler spans; at every Python entry point it
// becomes kavelune.PanicException. Input errors a user can cause are ordinary
// result values, never Fatal.

#include <fmt/format.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace kavel_utils {

class Fatal : public std::runtime_error {
 public:
  explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void fatal(const std::string& message);

template <class... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> fmt, Args&&... args) {
  fatal(fmt::format(fmt, std::forward<Args>(args)...));
}

// Checked index: the system never trusts an index that came from a file, from
// Python or from another component.
inline void check_index(std::size_t index, std::size_t len, const char* what) {
  if (index >= len) {
    fatal("index out of bounds: the len is {} but the index is {} ({})", len, index, what);
  }
}

}  // namespace kavel_utils

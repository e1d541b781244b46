#pragma once
// The message of the kavel_utils::Fatal a call raises, or "" when it returns:
// tests compare fatal messages as text.

#include <string>

#include "kavel-utils/fatal.h"

namespace kavel_utils::testing {

template <class F>
std::string fatal_text(F&& f) {
  try {
    f();
  } catch (const kavel_utils::Fatal& e) {
    return e.what();
  }
  return "";
}

}  // namespace kavel_utils::testing

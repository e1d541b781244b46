#pragma once
#include <string>

#include "kavel-utils/fatal.h"

// The text of the fatal error `f` raises, or "<no fatal>".
template <class F>
std::string fatal_text(F&& f) {
  try {
    f();
  } catch (const kavel_utils::Fatal& e) {
    return e.what();
  }
  return "<no fatal>";
}

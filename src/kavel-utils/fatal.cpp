#include "kavel-utils/fatal.h"

namespace kavel_utils {

void fatal(const std::string& message) {
  throw Fatal(message);
}

}  // namespace kavel_utils

#pragma once
#include <string>

#include "kavel-utils/fatal.h"
#include "kavel-utils/testing/fatal_text.h"

using kavel_utils::testing::fatal_text;

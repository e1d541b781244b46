#include "brevant-scene-descriptor/reflect/debug.h"

#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/tables/all.h"

namespace mjcf_parser {

std::string debug_text(const Mujoco& model) {
  std::string out;
  brevant_scene_descriptor::reflect::debug_value(out, model);
  return out;
}

}  // namespace mjcf_parser

// The generator for the visuals record family (see generator.h).
#include "brevant-scene-descriptor/testing/generator_engine.h"

namespace brevant_scene_descriptor {
KVX_FAMILY_VISUALS(KVX_GENERATOR_DEFINE, KVX_GENERATOR_DEFINE)
}  // namespace brevant_scene_descriptor

// The generator for the assets record family (see generator.h).
#include "brevant-scene-descriptor/testing/generator_engine.h"

namespace brevant_scene_descriptor {
KVX_FAMILY_ASSETS(KVX_GENERATOR_DEFINE, KVX_GENERATOR_DEFINE)
}  // namespace brevant_scene_descriptor

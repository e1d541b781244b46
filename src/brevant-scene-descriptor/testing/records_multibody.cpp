// The writer and the generator for the multibody record family (see writer.h).
#include "brevant-scene-descriptor/testing/generator_engine.h"
#include "brevant-scene-descriptor/testing/writer_engine.h"

namespace brevant_scene_descriptor {
KVX_FAMILY_MULTIBODY(KVX_WRITER_DEFINE, KVX_WRITER_DEFINE)
KVX_FAMILY_MULTIBODY(KVX_GENERATOR_DEFINE, KVX_GENERATOR_DEFINE)
}  // namespace brevant_scene_descriptor

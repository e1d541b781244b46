// The writer for the actuation record family (see writer.h).
#include "brevant-scene-descriptor/testing/writer_engine.h"

namespace brevant_scene_descriptor {
KVX_FAMILY_ACTUATION(KVX_WRITER_DEFINE, KVX_WRITER_DEFINE)
}  // namespace brevant_scene_descriptor

// The writer for the mesh record family (see writer.h).
#include "brevant-scene-descriptor/testing/writer_engine.h"

namespace brevant_scene_descriptor {
KVX_FAMILY_MESH(KVX_WRITER_DEFINE, KVX_WRITER_DEFINE)
}  // namespace brevant_scene_descriptor

// The engine's instances for the actuation record family (see instances.h).
#include "brevant-scene-descriptor/instances.h"

namespace brevant_scene_descriptor {
KVX_FAMILY_ACTUATION(KVX_DEFINE_RECORD, KVX_DEFINE_ENUM)
}  // namespace brevant_scene_descriptor

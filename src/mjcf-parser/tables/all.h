#pragma once
// Every table, with the descriptors and debug forms declared as instantiated
// elsewhere (tables/*.cpp), so that a unit including this stays light.

#include "brevant-scene-descriptor/reflect/debug.h"
#include "mjcf-parser/codec.h"
#include "mjcf-parser/records.h"
#include "mjcf-parser/tables/root.h"

#define MJCF_DEBUG_OF(R)                                                            \
  void brevant_scene_descriptor::reflect::debug_value<mjcf_parser::R>(std::string&, \
                                                                      const mjcf_parser::R&);
#define MJCF_EXTERN_DEBUG(R) extern template MJCF_DEBUG_OF(R)
MJCF_ALL_RECORDS(MJCF_EXTERN_DEBUG)
MJCF_EXTERN_DEBUG(BodyChild)
MJCF_EXTERN_DEBUG(ActuatorItem)
#undef MJCF_EXTERN_DEBUG

// For tables/*.cpp: instantiates the descriptor and debug form of R.
#define MJCF_INSTANTIATE(R)                                                           \
  template const mjcf_parser::RecordDesc& mjcf_parser::record_desc<mjcf_parser::R>(); \
  template MJCF_DEBUG_OF(R)

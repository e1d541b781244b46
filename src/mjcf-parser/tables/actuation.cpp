// Descriptors and debug forms of the actuation records.
#include "mjcf-parser/tables/all.h"

MJCF_ACTUATION_RECORDS(MJCF_INSTANTIATE)
template MJCF_DEBUG_OF(ActuatorItem)

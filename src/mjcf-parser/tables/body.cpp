// Descriptors and debug forms of the body records.
#include "mjcf-parser/tables/all.h"

MJCF_BODY_RECORDS(MJCF_INSTANTIATE)
template MJCF_DEBUG_OF(BodyChild)

// Descriptors and debug forms of the root records.
#include "mjcf-parser/tables/all.h"

MJCF_ROOT_RECORDS(MJCF_INSTANTIATE)

// Descriptors and debug forms of the asset records.
#include "mjcf-parser/tables/all.h"

MJCF_ASSET_RECORDS(MJCF_INSTANTIATE)

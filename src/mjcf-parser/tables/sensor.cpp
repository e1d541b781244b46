// Descriptors and debug forms of the sensor records.
#include "mjcf-parser/tables/all.h"

MJCF_SENSOR_RECORDS(MJCF_INSTANTIATE)

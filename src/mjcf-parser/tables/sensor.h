#pragma once
// Key tables of the sensor section. The rows of `SensorSet` are the table of
// sensor kinds: element name, list and record.

#include "mjcf-parser/tables/enums.h"

#define MJ_SENSOR_TAIL                                                               \
  MJ("@name", name), MJ("@noise", noise), MJ("@cutoff", cutoff), MJ("@user", users), \
      MJ("@__info", info)

MJCF_RECORD(SensorSite, MJ_REQ("@site", site), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorJoint, MJ_REQ("@joint", joint), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorTendon, MJ_REQ("@tendon", tendon), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorActuator, MJ_REQ("@actuator", actuator), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorBody, MJ_REQ("@body", body), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorFrame, MJ_REQ("@objtype", object_type), MJ_REQ("@objname", object_name),
            MJ("@reftype", ref_type), MJ("@refname", ref_name), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorGeom, MJ("@geom1", geom1), MJ("@geom2", geom2), MJ("@body1", body1),
            MJ("@body2", body2), MJ_SENSOR_TAIL);
MJCF_RECORD(SensorContact, MJ("@name", name), MJ("@geom1", geom1), MJ("@geom2", geom2),
            MJ("@body1", body1), MJ("@body2", body2), MJ("@subtree1", subtree1),
            MJ("@subtree2", subtree2), MJ("@site", site), MJ("@num", num), MJ("@data", data),
            MJ("@reduce", reduce), MJ("@__info", info));
MJCF_RECORD(SensorLidar, MJ("@name", name), MJ_REQ("@asset", asset), MJ_REQ("@site", site),
            MJ("@exclude", exclude), MJ("@hz", hz), MJ("@__info", info));

#undef MJ_SENSOR_TAIL

MJCF_RECORD(SensorSet, MJ("touch", touchs), MJ("accelerometer", accelerometers),
            MJ("velocimeter", velocimeter), MJ("gyro", gyros), MJ("force", forces),
            MJ("torque", torques), MJ("jointpos", jointposes), MJ("jointvel", jointvels),
            MJ("jointactuatorfrc", jointactuatorfrc), MJ("ballquat", ballquat),
            MJ("ballangvel", ballangvel), MJ("jointlimitpos", jointlimitpos),
            MJ("jointlimitvel", jointlimitvel), MJ("jointlimitfrc", jointlimitfrc),
            MJ("tendonpos", tendonpos), MJ("tendonvel", tendonvel),
            MJ("tendonlimitpos", tendonlimitpos), MJ("tendonlimitvel", tendonlimitvel),
            MJ("tendonlimitfrc", tendonlimitfrc), MJ("actuatorpos", actuatorpos),
            MJ("actuatorvel", actuatorvel), MJ("actuatorfrc", actuatorfrc),
            MJ("framepos", framepos), MJ("framequat", framequat), MJ("framexaxis", framexaxis),
            MJ("frameyaxis", frameyaxis), MJ("framezaxis", framezaxis),
            MJ("framelinvel", framelinvel), MJ("frameangvel", frameangvel),
            MJ("framelinacc", framelinacc), MJ("frameangacc", frameangacc),
            MJ("subtreecom", subtreecom), MJ("subtreelinvel", subtreelinvel),
            MJ("subtreeangmom", subtreeangmom), MJ("distance", distance), MJ("normal", normal),
            MJ("fromto", fromto), MJ("contact", contacts), MJ("lidar", lidars));

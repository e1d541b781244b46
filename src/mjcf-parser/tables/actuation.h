#pragma once
// Key tables of actuators, tendons, equality constraints and contact
// exclusions.

#include "mjcf-parser/tables/enums.h"

#define MJ_ACTUATOR_COMMON                                                           \
  MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@group", group),          \
      MJ("@ctrllimited", ctrllimited), MJ("@forcelimited", forcelimited),            \
      MJ("@ctrlrange", ctrlrange), MJ("@forcerange", forcerange), MJ("@gear", gear), \
      MJ("@joint", joint), MJ("@tendon", tendon)

MJCF_RECORD(General, MJ_ACTUATOR_COMMON, MJ("@dyntype", dyntype), MJ("@gaintype", gaintype),
            MJ("@biastype", biastype), MJ("@dynprm", dynprm), MJ("@gainprm", gainprm),
            MJ("@biasprm", biasprm), MJ("@actearly", actearly), MJ("@actlimited", actlimited),
            MJ("@actrange", actrange), MJ("@__info", info));
MJCF_RECORD(Motor, MJ_ACTUATOR_COMMON, MJ("@__info", info));
MJCF_RECORD(Position, MJ_ACTUATOR_COMMON, MJ("@kp", kp), MJ("@kv", kv), MJ("@dampratio", dampratio),
            MJ("@inheritrange", inheritrange), MJ("@timeconst", timeconst), MJ("@__info", info));
MJCF_RECORD(Velocity, MJ_ACTUATOR_COMMON, MJ("@kv", kv), MJ("@__info", info));
MJCF_RECORD(Adhesion, MJ_ACTUATOR_COMMON, MJ("@body", body), MJ("@gain", gain),
            MJ("@__info", info));
MJCF_RECORD(Actuator, MJ("$value", actuators));

#undef MJ_ACTUATOR_COMMON

// `material` is an attribute in MJCF; the child-element form stays readable.
#define MJ_TENDON_ATTRS                                                                  \
  MJ("@group", group), MJ("@limited", limited), MJ("@range", range),                     \
      MJ("@solreflimit", solreflimit), MJ("@solimplimit", solimplimit),                  \
      MJ("@frictionloss", frictionloss), MJ("@solreffriction", solreffriction),          \
      MJ("@solimpfriction", solimpfriction), MJ("@margin", margin), MJ("@width", width), \
      MJ("@material", material), MJ("@rgba", rgba), MJ("@springlength", springlength),   \
      MJ("@stiffness", stiffness), MJ("@damping", damping), MJ("@__info", info)

MJCF_RECORD(TendonAttrs, MJ_TENDON_ATTRS);
MJCF_RECORD_AS(TendonJoint, "Joint", MJ_REQ("@joint", joint), MJ_REQ("@coef", coef));
MJCF_RECORD(Fixed, MJ_TENDON_ATTRS, MJ("@name", name), MJ_AS("@class", class_, "class"),
            MJ("joint", joint));
MJCF_RECORD(Tendon, MJ("fixed", fixed));

// The child element `material` of a tendon stands for the attribute (row 10).
template <>
struct mjcf_parser::Aliases<mjcf_parser::TendonAttrs> {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 1> value{
      {{"material", 10}}};
};
template <>
struct mjcf_parser::Aliases<mjcf_parser::Fixed> {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 1> value{
      {{"material", 10}}};
};

#undef MJ_TENDON_ATTRS

#define MJ_EQUALITY_COMMON                                                    \
  MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@active", active), \
      MJ("@solref", solref), MJ("@solimp", solimp)

MJCF_RECORD(Equality, MJ_EQUALITY_COMMON, MJ("@__info", info));
MJCF_RECORD(EqualityConnect, MJ_EQUALITY_COMMON, MJ("@body1", body1), MJ("@body2", body2),
            MJ("@anchor", anchor), MJ("@site1", site1), MJ("@site2", site2), MJ("@__info", info));
MJCF_RECORD(EqualityWeld, MJ_EQUALITY_COMMON, MJ("@body1", body1), MJ("@body2", body2),
            MJ("@anchor", anchor), MJ("@site1", site1), MJ("@site2", site2),
            MJ("@relpose", relpose), MJ("@torquescale", torquescale), MJ("@__info", info));
MJCF_RECORD(EqualityJoint, MJ_EQUALITY_COMMON, MJ_REQ("@joint1", joint1), MJ("@joint2", joint2),
            MJ("@polycoef", polycoef), MJ("@__info", info));
MJCF_RECORD(EqualitySet, MJ("connect", connect), MJ("joint", joint), MJ("weld", weld));

#undef MJ_EQUALITY_COMMON

MJCF_RECORD(Exclude, MJ("@name", name), MJ_REQ("@body1", body1), MJ_REQ("@body2", body2),
            MJ("@__info", info));
MJCF_RECORD(Contact, MJ("exclude", exclude));

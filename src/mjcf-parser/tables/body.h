#pragma once
// Key tables of the body tree.

#include "mjcf-parser/tables/enums.h"

#define MJ_ORIENTATION                                                                          \
  MJ("@quat", quat), MJ("@euler", euler), MJ("@axisangle", axis_angle), MJ("@xyaxes", xy_axes), \
      MJ("@zaxis", z_axis)

MJCF_RECORD(Inertia, MJ_REQ("@pos", pos), MJ_ORIENTATION, MJ_REQ("@mass", mass),
            MJ("@diaginertia", diag_inertia), MJ("@fullinertia", full_inertia),
            MJ("@__info", info));

MJCF_RECORD(Joint, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@group", group),
            MJ("@type", type_), MJ("@axis", axis), MJ("@pos", pos), MJ("@ref", ref_),
            MJ("@margin", margin), MJ("@range", range), MJ("@limited", limited),
            MJ("@actuatorfrcrange", actuatorfrcrange),
            MJ("@actuatorfrclimited", actuatorfrclimited), MJ("@springdamper", springdamper),
            MJ("@solreflimit", solreflimit), MJ("@solimplimit", solimplimit),
            MJ("@stiffness", stiffness), MJ("@springref", springref), MJ("@armature", armature),
            MJ("@damping", damping), MJ("@frictionloss", frictionloss),
            MJ("@solreffriction", solreffriction), MJ("@solimpfriction", solimpfriction),
            MJ("@hardlimit", hard_limit), MJ("@__info", info));

MJCF_RECORD(FreeJoint, MJ("@name", name), MJ("@group", group), MJ("@__info", info));

MJCF_RECORD(Geom, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@type", type_),
            MJ("@contype", contype), MJ("@condim", condim), MJ("@conaffinity", conaffinity),
            MJ("@mesh", mesh), MJ("@group", group), MJ("@size", size), MJ("@priority", priority),
            MJ("@material", material), MJ("@rgba", rgba), MJ("@friction", friction),
            MJ("@mass", mass), MJ("@density", density), MJ("@margin", margin), MJ("@gap", gap),
            MJ("@fromto", fromto), MJ("@pos", pos), MJ_ORIENTATION, MJ("@solmix", solmix),
            MJ("@solref", solref), MJ("@solimp", solimp), MJ("@hfield", hfield), MJ("@_hard", hard),
            MJ("@_bounciness", bounciness), MJ("@_erp", erp), MJ("@__info", info));

MJCF_RECORD(Site, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@type", geom_type),
            MJ("@group", group), MJ("@material", material), MJ("@rgba", rgba), MJ("@size", size),
            MJ("@fromto", from_to), MJ("@pos", pos), MJ_ORIENTATION, MJ("@__info", info));

MJCF_RECORD(Camera, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@mode", mode),
            MJ("@target", target), MJ("@orthographic", orthographic), MJ("@fovy", fovy),
            MJ("@pos", pos), MJ_ORIENTATION, MJ("@resolution", resolution),
            MJ("@trackposspeed", track_pos_speed), MJ("@trackrotspeed", track_rot_speed),
            MJ("@__info", info), MJ("@depth", depth_only), MJ("@znear", znear), MJ("@zfar", zfar));

MJCF_RECORD(Light, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@mode", mode),
            MJ("@target", target), MJ("@type", light_type), MJ("@directional", directional),
            MJ("@castshadow", castshadow), MJ("@dir", dir), MJ("@pos", pos), MJ("@cutoff", cutoff),
            MJ("@range", range), MJ("@bulbradius", bulbradius), MJ("@attenuation", attenuation),
            MJ("@intensity", intensity), MJ("@ambient", ambient), MJ("@diffuse", diffuse),
            MJ("@specular", specular), MJ("@__info", info), MJ("@innerangle", innerangle),
            MJ("@nearz", nearz));

MJCF_RECORD(GaussianSplat, MJ("@name", name), MJ_REQ("@asset", asset), MJ("@pos", pos),
            MJ_ORIENTATION, MJ("@scale", scale), MJ("@opacity", opacity),
            MJ("@splatscale", splat_scale), MJ("@group", group), MJ("@__info", info));

MJCF_RECORD(Attach, MJ_REQ("@model", model), MJ("@body", body), MJ_REQ("@prefix", prefix),
            MJ("@__info", info));

MJCF_RECORD(Body, MJ("@name", name), MJ("@childclass", child_class), MJ("$value", child_nodes),
            MJ("@pos", pos), MJ_ORIENTATION, MJ("@mocap", mocap), MJ("inertial", inertial),
            MJ("joint", joints), MJ("freejoint", free_joint), MJ("@gravcomp", gravcomp),
            MJ("@__info", info));

MJCF_RECORD(Frame, MJ("@name", name), MJ("@childclass", childclass), MJ("@pos", pos),
            MJ_ORIENTATION, MJ("$value", nodes), MJ("@__info", info));

MJCF_RECORD(Replicate, MJ_REQ("@count", count), MJ("@sep", sep), MJ("@offset", offset),
            MJ("@euler", euler), MJ("$value", child_nodes), MJ("@__info", info));

MJCF_NEWTYPE(WorldBody, body);

#undef MJ_ORIENTATION

#pragma once
// Key tables of the document element, its global sections and default
// classes; includes every other table.

#include "mjcf-parser/tables/actuation.h"
#include "mjcf-parser/tables/assets.h"
#include "mjcf-parser/tables/body.h"
#include "mjcf-parser/tables/sensor.h"

MJCF_RECORD(Compiler, MJ("@angle", angle), MJ("@eulerseq", euler_seq), MJ("@meshdir", mesh_dir),
            MJ("@assetdir", asset_dir), MJ("@texturedir", texture_dir),
            MJ("@autolimits", auto_limits), MJ("@fitaabb", fitaabb), MJ("@compress", compress),
            MJ("@__info", info));

MJCF_RECORD(Flag, MJ("@constraint", constraint), MJ("@equality", equality),
            MJ("@frictionloss", frictionloss), MJ("@limit", limit), MJ("@contact", contact),
            MJ("@gravity", gravity), MJ("@actuation", actuation), MJ("@refsafe", refsafe),
            MJ("@override", override_), MJ("@__info", info));

MJCF_RECORD(MjcfOption, MJ("@timestep", timestep), MJ("@gravity", gravity),
            MJ("@iterations", iterations), MJ("@tolerance", tolerance), MJ("flag", flag),
            MJ("@o_solref", o_solref), MJ("@o_solimp", o_solimp), MJ("@o_friction", o_friction),
            MJ("@o_margin", o_margin), MJ("@__info", info), MJ("@sdf_iterations", sdf_iterations),
            MJ("@sdf_initpoints", sdf_initpoints));

MJCF_RECORD(SceneStatistic, MJ("@extent", extent), MJ("@center", center), MJ("@__info", info));

MJCF_RECORD(PluginConfig, MJ_REQ("@key", key), MJ_REQ("@value", value));
MJCF_RECORD(PluginInstance, MJ_REQ("@name", name), MJ("config", config), MJ("@__info", info));
MJCF_RECORD(PluginDeclear, MJ_REQ("@plugin", plugin), MJ("instance", instance));
MJCF_RECORD(Extension, MJ_REQ("plugin", plugin));

MJCF_RECORD(Numeric, MJ_REQ("@name", name), MJ("@size", size), MJ("@data", data),
            MJ("@__info", info));
MJCF_RECORD(Text, MJ_REQ("@name", name), MJ_REQ("@data", data), MJ("@__info", info));
MJCF_RECORD(Custom, MJ("numeric", numeric), MJ("text", text));

MJCF_RECORD(Key, MJ("@name", name), MJ("@time", time), MJ("@qpos", qpos), MJ("@qvel", qvel),
            MJ("@ctrl", ctrl), MJ("@__info", info));
MJCF_RECORD(Keyframe, MJ("key", key));

MJCF_RECORD(DefaultClass, MJ_AS("@class", class_, "class"), MJ("default", children),
            MJ("geom", geom), MJ("joint", joint), MJ("light", light), MJ("mesh", mesh),
            MJ("material", material), MJ("general", general), MJ("motor", motor),
            MJ("position", position), MJ("velocity", velocity), MJ("adhesion", adhesion),
            MJ("camera", camera), MJ("site", site), MJ("tendon", tendon), MJ("equality", equality),
            MJ("@__info", info));

MJCF_RECORD(Mujoco, MJ("@model", model), MJ("extension", extension), MJ("compiler", compiler),
            MJ("asset", asset), MJ_AS("default", default_, "default"), MJ("worldbody", bodies),
            MJ("option", options), MJ("actuator", actuator), MJ("visual", visual),
            MJ("equality", equality), MJ("contact", contact), MJ("tendon", tendon),
            MJ("custom", custom), MJ("sensor", sensor), MJ("statistic", statistic),
            MJ("keyframe", keyframe));

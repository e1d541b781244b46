#pragma once
// Key tables of the asset and visual sections.

#include "mjcf-parser/tables/enums.h"

MJCF_RECORD(Mesh, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@file", file),
            MJ("@scale", scale), MJ("@vertex", vertex), MJ("@texcoord", texcoord),
            MJ("@normal", normal), MJ("@face", face), MJ("@refpos", refpos),
            MJ("@refquat", refquat), MJ("@acd", acd), MJ("@__info", info));

MJCF_RECORD(Texture, MJ("@name", name), MJ("@file", file), MJ("@builtin", builtin),
            MJ("@type", type_), MJ("@rgb1", rgb1), MJ("@rgb2", rgb2), MJ("@width", width),
            MJ("@height", height), MJ("@colorspace", color_space), MJ("@mark", mark),
            MJ("@markrgb", markrgb), MJ("@nchannel", nchannel), MJ("@gridsize", gridsize),
            MJ("@gridlayout", gridlayout), MJ("@_perinstance", per_instance), MJ("@__info", info));

MJCF_RECORD(Layer, MJ_REQ("@texture", texture), MJ_REQ("@role", role));

MJCF_RECORD(Material, MJ("@name", name), MJ_AS("@class", class_, "class"), MJ("@rgba", rgba),
            MJ("@texture", texture), MJ("@texuniform", tex_uniform), MJ("@texrepeat", tex_repeat),
            MJ("@reflectance", reflectance), MJ("@metallic", metallic), MJ("@roughness", roughness),
            MJ("@emission", emission), MJ("layer", layers), MJ("@__info", info),
            MJ("@emissionintensity", emissionintensity), MJ("@detailpara", detail_para),
            MJ("@depthbias", depth_bias), MJ("@castshadow", castshadow));

MJCF_RECORD(HField, MJ("@name", name), MJ("@content_type", content_type), MJ("@file", file),
            MJ("@nrow", nrow), MJ("@ncol", ncol), MJ("@elevation", elevation),
            MJ_REQ("@size", size), MJ("@__info", info));

MJCF_RECORD(GaussianCloud, MJ_REQ("@name", name), MJ_REQ("@file", file),
            MJ("@content_type", content_type), MJ("@__info", info));

MJCF_RECORD(Model, MJ("@name", name), MJ_REQ("@file", file), MJ("@__info", info));

MJCF_RECORD(LidarAsset, MJ_REQ("@name", name), MJ("@cutoff", cutoff), MJ("@pattern", pattern),
            MJ("@hscan", hscan), MJ("@vscan", vscan), MJ("@hrange", hrange), MJ("@vrange", vrange),
            MJ("@elevations", elevations), MJ("@reportrate", reportrate), MJ("@hzrange", hzrange),
            MJ("@__info", info));

MJCF_RECORD(Asset, MJ("material", materials), MJ("mesh", meshes), MJ("texture", textures),
            MJ("hfield", hfields), MJ("gsplat", gaussian_clouds), MJ("model", models),
            MJ("lidar", lidars));

MJCF_RECORD(HeadLight, MJ("@ambient", ambient), MJ("@diffuse", diffuse), MJ("@specular", specular),
            MJ("@active", active), MJ("@__info", info));

MJCF_RECORD(VisualGlobal, MJ("@orthographic", orthographic), MJ("@fovy", fovy),
            MJ("@azimuth", azimuth), MJ("@elevation", elevation),
            MJ("@_nofrustumcull", no_frustum_cull), MJ("@_disable_near_clip", disable_near_clip),
            MJ("@__info", info));

MJCF_RECORD(Quality, MJ("@shadowsize", shadowsize), MJ("@pointshadowsize", pointshadowsize),
            MJ("@__info", info));

MJCF_RECORD(Mapping, MJ("@fogstart", fogstart), MJ("@fogend", fogend), MJ("@znear", z_near),
            MJ("@zfar", z_far), MJ("@__info", info), MJ("@envmapintensity", env_map_intensity));

MJCF_RECORD(VisualColor, MJ("@fog", fog), MJ("@haze", haze), MJ("@joint", joint), MJ("@bv", bv),
            MJ("@contactforce", contact_force), MJ("@__info", info));

MJCF_RECORD(Probe, MJ("@texture", texture), MJ("@position", position), MJ("@scale", scale));

MJCF_RECORD(Ssao, MJ("@active", active));

MJCF_RECORD(Ssgi, MJ("@active", active), MJ("@resolutionscale", resolution_scale),
            MJ("@raycount", ray_count), MJ("@stepcount", step_count), MJ("@thickness", thickness),
            MJ("@intensity", intensity), MJ("@gidenoiseoffset", gi_denoise_offset),
            MJ("@rraycount", r_ray_count), MJ("@rdenoiseoffset", r_denoise_offset));

MJCF_RECORD(Tonemapping, MJ_REQ("@method", method));

MJCF_RECORD(Visual, MJ("headlight", head_light), MJ("global", global), MJ("quality", quality),
            MJ("map", map), MJ("rgba", rgba), MJ("probe", probes), MJ("ssao", ssao),
            MJ("ssgi", ssgi), MJ("tonemapping", tonemapping), MJ("@__info", info));

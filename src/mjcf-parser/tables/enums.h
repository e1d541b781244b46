#pragma once
// Literals and printed names of the MJCF enumerations, and the element names
// of the two choice lists.

#include "mjcf-parser/model/root.h"
#include "mjcf-parser/table.h"

MJCF_ENUM(Angle, MJ_LIT("radian", "Radian"), MJ_LIT("degree", "Degree"));
MJCF_ENUM(EulerSeq, MJ_LIT("zyx", "ZYX"), MJ_LIT("zxy", "ZXY"), MJ_LIT("yxz", "YXZ"),
          MJ_LIT("yzx", "YZX"), MJ_LIT("xyz", "XYZ"), MJ_LIT("xzy", "XZY"));
MJCF_ENUM(FlagStat, MJ_LIT("disable", "Disable"), MJ_LIT("enable", "Enable"));
MJCF_ENUM(LimitedType, MJ_LIT("false", "False"), MJ_LIT("true", "True"), MJ_LIT("auto", "Auto"));
MJCF_ENUM(GeomType, MJ_LIT("plane", "Plane"), MJ_LIT("hfield", "HField"),
          MJ_LIT("sphere", "Sphere"), MJ_LIT("capsule", "Capsule"), MJ_LIT("cylinder", "Cylinder"),
          MJ_LIT("box", "Box"), MJ_LIT("ellipsoid", "Ellipsoid"), MJ_LIT("mesh", "Mesh"),
          MJ_LIT("sdf", "Sdf"));
MJCF_ENUM(JointType, MJ_LIT("free", "Free"), MJ_LIT("ball", "Ball"), MJ_LIT("slide", "Slide"),
          MJ_LIT("hinge", "Hinge"));
MJCF_ENUM(SiteType, MJ_LIT("sphere", "Sphere"), MJ_LIT("capsule", "Capsule"),
          MJ_LIT("cylinder", "Cylinder"), MJ_LIT("box", "Box"));
MJCF_ENUM(TrackMode, MJ_LIT("fixed", "Fixed"), MJ_LIT("track", "Track"),
          MJ_LIT("trackcom", "TrackCom"), MJ_LIT("targetbody", "TargetBody"),
          MJ_LIT("targetbodycom", "TargetBodyCom"));
MJCF_ENUM(LightType, MJ_LIT("spot", "Spot"), MJ_LIT("point", "Point"),
          MJ_LIT("directional", "Directional"));
MJCF_ENUM(DynType, MJ_LIT("none", "None"), MJ_LIT("integrator", "Integrator"),
          MJ_LIT("filter", "Filter"), MJ_LIT("filterexact", "FilterExact"),
          MJ_LIT("muscle", "Muscle"), MJ_LIT("user", "User"));
MJCF_ENUM(GainType, MJ_LIT("fixed", "Fixed"), MJ_LIT("affine", "Affine"),
          MJ_LIT("muscle", "Muscle"), MJ_LIT("user", "User"));
MJCF_ENUM(BiasType, MJ_LIT("none", "None"), MJ_LIT("affine", "Affine"), MJ_LIT("muscle", "Muscle"),
          MJ_LIT("user", "User"));
MJCF_ENUM(Builtin, MJ_LIT("none", "None"), MJ_LIT("gradient", "Gradient"),
          MJ_LIT("checker", "Checker"), MJ_LIT("flat", "Flat"), MJ_LIT("dynamic", "Dynamic"));
MJCF_ENUM(BuiltInMark, MJ_LIT("none", "None"), MJ_LIT("edge", "Edge"), MJ_LIT("cross", "Cross"),
          MJ_LIT("random", "Random"));
MJCF_ENUM(TextureType, MJ_LIT("cube", "Cube"), MJ_LIT("2d", "D2"), MJ_LIT("skybox", "Skybox"),
          MJ_LIT("envhdr", "EnvHDR"), MJ_LIT("envdiff", "EnvDiff"), MJ_LIT("envspec", "EnvSpec"),
          MJ_LIT("probe", "Probe"));
MJCF_ENUM(ColorSpace, MJ_LIT("sRGB", "Srgb"), MJ_LIT("linear", "Linear"));
MJCF_ENUM(MaterialRole, MJ_LIT("rgb", "Rgb"), MJ_LIT("normal", "Normal"), MJ_LIT("orm", "Orm"),
          MJ_LIT("emissive", "Emissive"), MJ_LIT("rgba", "Rgba"),
          MJ_LIT("detailnormal", "DetailNormal"), MJ_LIT("unknown", "Unknown"));
MJCF_ENUM(ToneMappingMethod, MJ_LIT("none", "None"), MJ_LIT("aces", "Aces"));
MJCF_ENUM(LidarPattern, MJ_LIT("grid", "Grid"), MJ_LIT("rings", "Rings"));
MJCF_ENUM(LidarExclude, MJ_LIT("none", "None"), MJ_LIT("parentbody", "ParentBody"),
          MJ_LIT("parentsubtree", "ParentSubtree"));
MJCF_ENUM(ObjectType, MJ_LIT("body", "Body"), MJ_LIT("xbody", "Xbody"), MJ_LIT("geom", "Geom"),
          MJ_LIT("site", "Site"), MJ_LIT("camera", "Camera"));
MJCF_ENUM(ContactSensorData, MJ_LIT("found", "Found"), MJ_LIT("force", "Force"),
          MJ_LIT("torque", "Torque"), MJ_LIT("dist", "Dist"), MJ_LIT("pos", "Pos"),
          MJ_LIT("normal", "Normal"), MJ_LIT("tangent", "Tangent"));
MJCF_ENUM(ContactSensorReduce, MJ_LIT("none", "None"), MJ_LIT("mindist", "Mindist"),
          MJ_LIT("maxforce", "Maxforce"), MJ_LIT("netforce", "Netforce"));

template <>
inline constexpr bool mjcf_parser::lenient_enum<mjcf_parser::MaterialRole> = true;

// Choice lists: the element names select the variant, which prints as the
// name of the record it holds.
#define MJ_NEWTYPE(n)                                            \
  ::brevant_scene_descriptor::reflect::VariantDef {              \
    n, ::brevant_scene_descriptor::reflect::Payload::Newtype, {} \
  }

template <>
struct mjcf_parser::Choice<mjcf_parser::BodyChild> {
  static constexpr auto tags = std::to_array<std::string_view>(
      {"body", "replicate", "frame", "geom", "site", "gsplat", "light", "camera", "attach"});
};
MJCF_ENUM(BodyChild, MJ_NEWTYPE("Body"), MJ_NEWTYPE("Replicate"), MJ_NEWTYPE("Frame"),
          MJ_NEWTYPE("Geom"), MJ_NEWTYPE("Site"), MJ_NEWTYPE("GaussianSplat"), MJ_NEWTYPE("Light"),
          MJ_NEWTYPE("Camera"), MJ_NEWTYPE("Attach"));

template <>
struct mjcf_parser::Choice<mjcf_parser::ActuatorItem> {
  static constexpr auto tags =
      std::to_array<std::string_view>({"general", "motor", "position", "velocity", "adhesion"});
};
MJCF_ENUM(ActuatorItem, MJ_NEWTYPE("General"), MJ_NEWTYPE("Motor"), MJ_NEWTYPE("Position"),
          MJ_NEWTYPE("Velocity"), MJ_NEWTYPE("Adhesion"));

#undef MJ_NEWTYPE

#pragma once
// Enumerations of the MJCF element model. Their literals (as written in a
// document) and printed names live in the tables (tables/enums.h).

#include <cstdint>

namespace mjcf_parser {

enum class Angle : std::uint8_t { Radian, Degree };
enum class EulerSeq : std::uint8_t { ZYX, ZXY, YXZ, YZX, XYZ, XZY };
enum class FlagStat : std::uint8_t { Disable, Enable };
enum class LimitedType : std::uint8_t { False, True, Auto };
enum class GeomType : std::uint8_t {
  Plane,
  HField,
  Sphere,
  Capsule,
  Cylinder,
  Box,
  Ellipsoid,
  Mesh,
  Sdf
};
enum class JointType : std::uint8_t { Free, Ball, Slide, Hinge };
enum class SiteType : std::uint8_t { Sphere, Capsule, Cylinder, Box };
enum class TrackMode : std::uint8_t { Fixed, Track, TrackCom, TargetBody, TargetBodyCom };
enum class LightType : std::uint8_t { Spot, Point, Directional };
enum class DynType : std::uint8_t { None, Integrator, Filter, FilterExact, Muscle, User };
enum class GainType : std::uint8_t { Fixed, Affine, Muscle, User };
enum class BiasType : std::uint8_t { None, Affine, Muscle, User };
enum class Builtin : std::uint8_t { None, Gradient, Checker, Flat, Dynamic };
enum class BuiltInMark : std::uint8_t { None, Edge, Cross, Random };
enum class TextureType : std::uint8_t { Cube, D2, Skybox, EnvHDR, EnvDiff, EnvSpec, Probe };
enum class ColorSpace : std::uint8_t { Srgb, Linear };
// Never fails to read: any text outside the six literals is `Unknown`.
enum class MaterialRole : std::uint8_t { Rgb, Normal, Orm, Emissive, Rgba, DetailNormal, Unknown };
enum class ToneMappingMethod : std::uint8_t { None, Aces };
enum class LidarPattern : std::uint8_t { Grid, Rings };
enum class LidarExclude : std::uint8_t { None, ParentBody, ParentSubtree };
enum class ObjectType : std::uint8_t { Body, Xbody, Geom, Site, Camera };
enum class ContactSensorData : std::uint8_t { Found, Force, Torque, Dist, Pos, Normal, Tangent };
enum class ContactSensorReduce : std::uint8_t { None, Mindist, Maxforce, Netforce };

}  // namespace mjcf_parser

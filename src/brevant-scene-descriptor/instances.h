#pragma once
// Where the engine's work for each record family is compiled.
//
// Reading, printing and merging a World instantiates the engine for every
// record below it; done in each unit that reads a document, that cost a unit
// 1.5-2 GB of compiler memory and a minute. Instead each family below is
// instantiated once, in instances/<family>.cpp, and every unit that includes
// this header (scene_descriptor.h does) sees `extern template` declarations
// for them: it calls those functions and instantiates none of them.
//
// A record or enumeration missing from these lists still works everywhere; it
// is then compiled in each unit that uses it. A type listed here must be a
// record or enumeration of its family's headers (the family's unit
// instantiates it, or the program does not link).

#include <string>

#include "brevant-scene-descriptor/gaussian_splat.h"
#include "brevant-scene-descriptor/merge.h"
#include "brevant-scene-descriptor/mesh.h"
#include "brevant-scene-descriptor/reflect/debug.h"
#include "brevant-scene-descriptor/reflect/read.h"
#include "brevant-scene-descriptor/world.h"

// Each family: R(record) for records, E(enumeration) for enumerations.
// clang-format off
#define KVX_FAMILY_WORLD(R, E)                                                            \
  R(World) R(Include) R(KvxX) R(PluginInstance) R(Plugin) R(Extension) R(Keyframe)        \
  R(SimulateOption) R(CompileOptions) R(SceneStatistic) E(SolverType) E(IntegratorMethod) \
  R(CollisionMask) R(CollisionIgnores)

#define KVX_FAMILY_MULTIBODY(R, E)                                                      \
  R(Hierarchy) R(Body) R(Link) R(Joint) R(FreeJoint) E(JointType) R(Site) E(SiteShape)  \
  R(GeomVisualAttrs) R(PhysicsMaterial) R(Inertia) R(Geometry) E(ShapeType) E(ShapeFit)

#define KVX_FAMILY_ASSETS(R, E)                                                              \
  R(AssetSpecs) R(BuildinAttr) R(DynamicTextureDesc) R(Texture) R(Layer) R(Material) E(Mark) \
  E(TextureSource) E(TextureType) E(ColorSpace) E(SkyboxLayout) E(MaterialRole) E(AlphaMode) \
  E(TexcoordOrigin)

#define KVX_FAMILY_MESH(R, E)                                                            \
  R(MeshData) R(MeshTransform) R(MeshAsset) R(CoACDConfig) R(HFieldSource) E(MeshSource) \
  E(MeshCollisionCookPolicy) E(CoACDPreprocessMode) E(CoACDApxMode) E(HFieldSourceType)  \
  R(GaussianCloudSource) R(GaussianCloudSpec) R(GaussianSplat)

#define KVX_FAMILY_ACTUATION(R, E)                                                             \
  R(Actuator) R(GeneralParam) R(PositionParam) E(DynType) E(GainType) E(BiasType)              \
  E(DampingType) E(ActuatorTarget) E(ActuatorType) R(Range) R(StiffnessDamping)                \
  R(FrequencyDampingRatio) R(SpringDamper) R(Impedance) R(ImpedanceSpring) R(ImpedanceDamping) \
  E(SpringDampCoeff) E(ConstraintForceModel) E(ForceOverride) R(EqualityConnect)               \
  R(EqualityWeld) R(EqualityJoint) R(EqualityConstraintSet) E(ConnectConstraintType)           \
  E(WeldConstraintType) R(JointTendonNode) R(JointTendon) R(TendonSet) E(SpringLengthType)

#define KVX_FAMILY_SENSOR(R, E)                                                          \
  R(SensorSet) R(FrameSensor) R(JointSensor) R(SubtreeSensor) R(TouchSensor)             \
  R(ContactSensorReport) R(ContactSensor) R(LidarSensor) E(ObjectType) E(FrameSensorRef) \
  E(FrameSensorType) E(JointSensorType) E(SubtreeSensorType) E(ContactMatch)             \
  E(ContactSensorReduce) E(LidarPattern) E(LidarExclude)

#define KVX_FAMILY_VISUALS(R, E)                                                                \
  R(Visual) R(Camera) R(DirectionalLightDesc) R(SpotLightDesc) R(PointLightDesc)                \
  R(RectLightDesc) R(Light) R(Probe) R(FreeCamera) R(AmbientLight) R(HeadLight) R(SsgiSettings) \
  R(ToneMapping) R(LidarPointCloudVisual) R(SensorVisual) E(PositionTrack) E(RotationTrack)     \
  E(LightType) E(TrackMode) E(ToneMappingMethod)

// clang-format on

#define KVX_FOR_EACH_FAMILY(F, R, E) \
  F(KVX_FAMILY_WORLD, R, E)          \
  F(KVX_FAMILY_MULTIBODY, R, E)      \
  F(KVX_FAMILY_ASSETS, R, E)         \
  F(KVX_FAMILY_MESH, R, E)           \
  F(KVX_FAMILY_ACTUATION, R, E)      \
  F(KVX_FAMILY_SENSOR, R, E)         \
  F(KVX_FAMILY_VISUALS, R, E)
#define KVX_APPLY_FAMILY(family, R, E) family(R, E)

// `prefix` is `extern template` (declaration) or `template` (definition).
#define KVX_INSTANCE_ENUM(prefix, T)                        \
  prefix void reflect::read_value<T>(reflect::Source&, T&); \
  prefix void reflect::debug_value<T>(std::string&, const T&);
#define KVX_INSTANCE_RECORD(prefix, T) \
  KVX_INSTANCE_ENUM(prefix, T)         \
  prefix MergeResult merge<T>(T&, T&&, MergeMode);

#define KVX_EXTERN_RECORD(T) KVX_INSTANCE_RECORD(extern template, T)
#define KVX_EXTERN_ENUM(T) KVX_INSTANCE_ENUM(extern template, T)
#define KVX_DEFINE_RECORD(T) KVX_INSTANCE_RECORD(template, T)
#define KVX_DEFINE_ENUM(T) KVX_INSTANCE_ENUM(template, T)

namespace brevant_scene_descriptor {
KVX_FOR_EACH_FAMILY(KVX_APPLY_FAMILY, KVX_EXTERN_RECORD, KVX_EXTERN_ENUM)
}  // namespace brevant_scene_descriptor

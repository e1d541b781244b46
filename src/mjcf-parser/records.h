#pragma once
// Every record of the MJCF element model, by group. Used to instantiate the
// descriptors and debug forms once each, spread over several units.

#include "mjcf-parser/model/root.h"

#define MJCF_ROOT_RECORDS(X)                                                        \
  X(Mujoco)                                                                         \
  X(Compiler)                                                                       \
  X(MjcfOption)                                                                     \
  X(Flag)                                                                           \
  X(SceneStatistic)                                                                 \
  X(Extension)                                                                      \
  X(PluginDeclear)                                                                  \
  X(PluginInstance) X(PluginConfig) X(Custom) X(Numeric) X(Text) X(Keyframe) X(Key) \
      X(DefaultClass)
#define MJCF_BODY_RECORDS(X) \
  X(WorldBody)               \
  X(Body)                    \
  X(Frame)                   \
  X(Replicate)               \
  X(Attach) X(Inertia) X(Joint) X(FreeJoint) X(Geom) X(Site) X(Camera) X(Light) X(GaussianSplat)
#define MJCF_ASSET_RECORDS(X)                                                         \
  X(Asset)                                                                            \
  X(Mesh)                                                                             \
  X(Texture)                                                                          \
  X(Material)                                                                         \
  X(Layer)                                                                            \
  X(HField)                                                                           \
  X(GaussianCloud)                                                                    \
  X(Model) X(LidarAsset) X(Visual) X(HeadLight) X(VisualGlobal) X(Quality) X(Mapping) \
      X(VisualColor) X(Probe) X(Ssao) X(Ssgi) X(Tonemapping)
#define MJCF_ACTUATION_RECORDS(X)                                                      \
  X(Actuator)                                                                          \
  X(General)                                                                           \
  X(Motor)                                                                             \
  X(Position)                                                                          \
  X(Velocity)                                                                          \
  X(Adhesion)                                                                          \
  X(Tendon)                                                                            \
  X(Fixed) X(TendonJoint) X(TendonAttrs) X(EqualitySet) X(Equality) X(EqualityConnect) \
      X(EqualityJoint) X(EqualityWeld) X(Contact) X(Exclude)
#define MJCF_SENSOR_RECORDS(X) \
  X(SensorSet)                 \
  X(SensorSite)                \
  X(SensorJoint)               \
  X(SensorTendon)              \
  X(SensorActuator) X(SensorFrame) X(SensorBody) X(SensorGeom) X(SensorContact) X(SensorLidar)

#define MJCF_ALL_RECORDS(X) \
  MJCF_ROOT_RECORDS(X)      \
  MJCF_BODY_RECORDS(X) MJCF_ASSET_RECORDS(X) MJCF_ACTUATION_RECORDS(X) MJCF_SENSOR_RECORDS(X)

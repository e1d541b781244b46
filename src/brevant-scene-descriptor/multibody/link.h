#pragma once
// Links: the nodes of a body's kinematic tree, with everything attached to them.

#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/gaussian_splat.h"
#include "brevant-scene-descriptor/multibody/geom.h"
#include "brevant-scene-descriptor/multibody/joint.h"
#include "brevant-scene-descriptor/multibody/site.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/visuals.h"

namespace brevant_scene_descriptor {

struct Link {
  std::optional<std::string> name;
  Quatf local_rotation;
  Vec3f local_translation;
  Inertia inertial;
  float gravcomp = 0.0f;  // 1 cancels the link's gravity
  bool disable_self_collision = false;
  std::vector<Link> children;
  std::vector<Joint> joints;  // to the parent; empty: fixed
  std::vector<Geometry> geoms;
  std::vector<Light> lights;
  std::vector<Camera> cameras;
  std::vector<Site> sites;
  std::vector<GaussianSplat> gaussian_splats;
  bool operator==(const Link&) const = default;
};

KVX_RECORD_DEFAULT(Link, KVX_DEF(name), KVX_DEF(local_rotation), KVX_DEF(local_translation),
                   KVX_DEF(inertial), KVX_DEF(gravcomp), KVX_DEF(disable_self_collision),
                   KVX_DEF(children), KVX_DEF(joints), KVX_DEF(geoms), KVX_DEF(lights),
                   KVX_DEF(cameras), KVX_DEF(sites), KVX_DEF(gaussian_splats));

}  // namespace brevant_scene_descriptor

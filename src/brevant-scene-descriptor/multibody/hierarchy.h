#pragma once
// The world's bodies and the things standing in the world frame.

#include <vector>

#include "brevant-scene-descriptor/multibody/body.h"
#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

struct Hierarchy {
  std::vector<Body> bodies;
  std::vector<Geometry> geoms;
  std::vector<Light> lights;
  std::vector<Camera> cameras;
  std::vector<Site> sites;
  std::vector<GaussianSplat> gaussian_splats;
  bool operator==(const Hierarchy&) const = default;
};

KVX_RECORD_DEFAULT(Hierarchy, KVX_DEF(bodies), KVX_DEF(geoms), KVX_DEF(lights), KVX_DEF(cameras),
                   KVX_DEF(sites), KVX_DEF(gaussian_splats));

}  // namespace brevant_scene_descriptor

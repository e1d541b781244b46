#pragma once
// Scenes of the shared library as kvx JSON documents, written by us for the
// tests, benchmarks and examples: each a complete file text, and a helper
// that writes one into a directory under its file name.

#include <filesystem>
#include <string>

namespace kavelune::testing {

// A point-like bob of 1 kg (inertia 1e-4 kg m^2 about every axis) on a
// massless rod of `length` m, hinged about +Y at the world origin; at rest
// straight down unless a keyframe moves it.
std::string kvx_pendulum_json(double length = 1.0);
// A 0.2 m cube of 1 kg resting on the ground plane (its centre at z = 0.1).
std::string kvx_box_on_plane_json();
// `count` free 0.2 m cubes stacked on the ground plane, just touching.
std::string kvx_stack_json(int count = 5);
// A capsule humanoid: a free torso with head, two arms of two segments and
// two legs of three segments, hinge joints with limits and one motor per
// joint.
std::string kvx_humanoid_json();

// Writes `text` to dir/name and returns the path.
std::filesystem::path write_scene_file(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& text);

}  // namespace kavelune::testing

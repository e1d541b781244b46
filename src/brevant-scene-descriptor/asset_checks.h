#pragma once
// Soundness checks of a world's asset catalogues, run by the scene loaders
// and the merge of worlds: inline mesh data with per-vertex arrays of the
// right length, and Gaussian clouds with a usable file name. The first
// problem comes back as its message; nothing is changed.

#include <expected>
#include <string>

#include "brevant-scene-descriptor/assets.h"

namespace brevant_scene_descriptor {

// Texture coordinates, normals and tangents, when present, have one entry per
// vertex: "Mesh '<name>' has inconsistent texcoord length: <n>, expected <v>"
// (likewise "normal", "tangents").
std::expected<void, std::string> validate_mesh_data(const MeshData& mesh);

// A Gaussian cloud's path is not empty and ends in .ply or .gcloud (any case).
std::expected<void, std::string> validate_gaussian_cloud(const GaussianCloudSpec& cloud);

// Every inline mesh in catalogue order, then every Gaussian cloud. File
// meshes, materials, textures, the sky box and height fields are not looked
// at here (height fields are checked where they are converted).
std::expected<void, std::string> validate_asset_specs(const AssetSpecs& assets);

}  // namespace brevant_scene_descriptor

#pragma once
// Small builders of scene records for tests, benchmarks and examples, and a
// compile of a World's link tree into a model set that steps (options,
// height fields, mesh set and pipelines included).

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-hl/model/mesh_model_set.h"

namespace kavelune_hl::testing {

namespace bsd = brevant_scene_descriptor;

inline bsd::Vec3f v3(float x, float y, float z) {
  return {{x, y, z}};
}

bsd::Geometry sphere_geom(float r, bsd::Vec3f at = {}, float density = 1000);
bsd::Geometry box_geom(bsd::Vec3f half, bsd::Vec3f at = {}, float density = 1000);
bsd::Geometry capsule_geom(float r, float half_height, bsd::Vec3f at = {}, float density = 1000);
bsd::Geometry plane_geom();

bsd::Joint hinge(bsd::Vec3f axis, bsd::Vec3f pos = {}, std::optional<std::string> name = {});
bsd::Joint slide(bsd::Vec3f axis, bsd::Vec3f pos = {}, std::optional<std::string> name = {});
bsd::Joint ball(bsd::Vec3f pos = {}, std::optional<std::string> name = {});

bsd::Link make_link(std::optional<std::string> name, bsd::Vec3f translation,
                    std::vector<bsd::Joint> joints, std::vector<bsd::Geometry> geoms,
                    std::vector<bsd::Link> children = {});

// Everything a compile needs besides the World.
struct CompileExtras {
  kavelune_core::model::Options options;
  kavelune_core::model::HFieldAssets hfields;
  MeshModelSet meshes;
  // Cooked tables handed to the compile context (hulls, artifacts, ...).
  std::vector<kavelune_mesh_cooking::CookedConvexHull> hulls;
  std::vector<kavelune_mesh_cooking::CookedSdfOctree> sdf_octrees;
  std::vector<kavelune_mesh_cooking::MeshArtifact> artifacts;
  std::unordered_map<kavelune_mesh_cooking::GeomCookKey, std::vector<std::uint64_t>,
                     kavelune_mesh_cooking::GeomCookKeyHash>
      geom_artifacts;
};

// A fixed-base arm of seven hinges, links "l0" to "l6" 0.3 m apart, axes
// alternating about z, y and x.
bsd::World seven_dof_arm();

// Further compile steps run on the same context after the link tree.
using CompileStep = std::function<std::expected<void, CompileError>(CompileContext&)>;

// The core model set with the link tree of `world` compiled into it, then
// `more`, and the pipelines recompiled.
std::expected<kavelune_core::AnySet, CompileError> compile_link_tree(const bsd::World& world,
                                                                     CompileExtras extras = {},
                                                                     const CompileStep& more = {});

}  // namespace kavelune_hl::testing

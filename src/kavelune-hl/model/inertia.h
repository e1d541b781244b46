#pragma once
// Link inertia: the ten-number record of a link (rotational inertia about
// the link origin, mass, first moment), how it moves between frames, and
// how a link's record is derived from its authored inertial settings and
// its geometries.
//
// A geometry contributes its mass (authored, or density times volume) and
// its inertia (authored principal moments, or its shape's inertia); the
// contributions are moved into the link frame, summed, re-expressed about
// the compound centre and diagonalised, and whatever the link authors
// overrides the matching part. Every intermediate record is validated; a
// failure names the geometry at fault.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevant-scene-descriptor/multibody/geom.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/mesh_model_set.h"
#include "kavelune-hl/type_paths.h"

namespace kavelune_hl {

using kavel_utils::Real;
using kavelune_core::Mat3;
using kavelune_core::Vec3;
using kavelune_core::model::LinkInertia;
using Quat = Eigen::Quaternion<kavel_utils::Real>;

// The apparent (high-level) links' inertias, each in its link's own frame.
struct ApparentLinkInertias {
  static constexpr std::string_view kTypePath = type_paths::kApparentLinkInertias;
  std::vector<LinkInertia> items;
};

// The record expressed in a frame in which its own frame has rotation R and
// origin t. Exact and division-free, so records of several frames add value
// by value once moved into one frame.
LinkInertia transform_link_inertia(const LinkInertia& in, const Mat3& R, const Vec3& t);
// Value-by-value sum and difference of the ten numbers.
LinkInertia add_link_inertia(const LinkInertia& a, const LinkInertia& b);
LinkInertia sub_link_inertia(const LinkInertia& a, const LinkInertia& b);
// first_moment / mass, or zero for a mass below 2^-23 in magnitude.
Vec3 link_center_of_mass(const LinkInertia& in);

// An inertia in principal form in its owner's frame.
struct PrincipalInertia {
  std::optional<Quat> orientation;  // principal frame to owner frame
  Real mass = 0;
  Vec3 center_of_mass = Vec3::Zero();
  Vec3 principal_moments = Vec3::Zero();  // mass-weighted, about the centre
};

struct InertialError {
  enum class Kind : std::uint8_t {
    NonPositiveMass,
    NonPositivePrincipalInertia,
    Message,
    GeometryError
  };
  Kind kind = Kind::Message;
  Real mass = 0;
  std::array<Real, 3> moments{};
  std::string text;
  // GeometryError: the geometry's name and index and the inner error.
  std::optional<std::string> geom_name;
  std::uint64_t geom_index = 0;
  std::shared_ptr<InertialError> inner;

  static InertialError message(std::string text) {
    InertialError e;
    e.text = std::move(text);
    return e;
  }
  std::string to_string() const;
};

std::expected<void, InertialError> validate_principal_inertia(const PrincipalInertia& p,
                                                              bool allow_zero_mass);

// A link's inertia from its authored settings and its geometries (in scene
// order), capsules, cylinders and planes along `axis`. Meshes are read from
// `meshes`. A geometry naming no or an unknown mesh, and a primitive whose
// size fails its shape's checks, are compile failures (CompileFailure).
std::expected<LinkInertia, InertialError> compute_link_inertia(
    const brevant_scene_descriptor::Inertia& authored,
    std::span<const brevant_scene_descriptor::Geometry> geoms, std::uint64_t axis,
    const MeshModelSet& meshes);

// Volume of a mesh asset's canonical meshes under scale s, and whether it is
// large enough to derive a mass from.
struct MeshVolume {
  bool usable = false;
  Real volume = 0;
};
MeshVolume mesh_volume(std::span<const std::uint64_t> ids, const MeshModelSet& meshes,
                       const Vec3& scale, bool unit_scale);

}  // namespace kavelune_hl

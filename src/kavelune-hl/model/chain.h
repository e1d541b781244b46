#pragma once
// Chain: the serial chain of one-dof joints from a start link (or the root
// of the end link's body) to an end link, as low-level links and dof
// indices, with the end effector's pose and Jacobian from a world's data.
// Immutable once built; holds indices only, so any thread may use it with
// any world of the model it was built for.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl {

struct ChainError {
  enum class Kind : std::uint8_t { InvalidStructure, Unsupported, UnknownLink };
  Kind kind = Kind::InvalidStructure;
  std::string message;
  std::string to_string() const;
};

// 6 x n, column-major: rows 0-2 angular, 3-5 linear.
struct Jacobian {
  std::size_t cols = 0;
  std::vector<Real> data;
  Real operator()(std::size_t r, std::size_t c) const { return data[c * 6 + r]; }
};

struct Chain {
  std::optional<Pose> end_effector_offset;
  std::array<std::uint64_t, 2> fingerprint{};  // 128 bits, low word first
  std::uint64_t model_uid = 0;
  std::vector<Index> links;
  std::vector<Index> dof_pos_indices;
  std::vector<Index> dof_vel_indices;
  std::vector<Index> apparent_links;
  std::vector<Index> apparent_joints;

  // Unknown names, a mocap end or start link and joints of more than one
  // dof are errors; nothing is built then.
  static std::expected<Chain, ChainError> create(const kavelune_core::AnySet& model,
                                                 std::string_view end_link,
                                                 std::optional<std::string_view> start_link = {},
                                                 std::optional<Pose> end_effector_offset = {});

  Pose end_link_pose(const kavelune_core::AnySet& model, const kavelune_core::AnySet& world) const;
  Pose tip_pose(const kavelune_core::AnySet& model, const kavelune_core::AnySet& world) const;
  // Writes into `out` (resized to 6 x n; no allocation once it has room).
  void tip_jacobian(const kavelune_core::AnySet& model, const kavelune_core::AnySet& world,
                    Jacobian& out) const;
  void end_link_point_jacobian(const kavelune_core::AnySet& model,
                               const kavelune_core::AnySet& world, const Vec3& point,
                               Jacobian& out) const;
  std::array<Real, 6> end_link_velocity(const kavelune_core::AnySet& model,
                                        const kavelune_core::AnySet& world) const;
  RigidTransform base_transform(const kavelune_core::AnySet& model,
                                const kavelune_core::AnySet& world) const;
  std::vector<Real> gather_dof_pos(std::span<const Real> dof_pos) const;
  std::vector<Real> gather_dof_vel(std::span<const Real> dof_vel) const;
};

// Columns [w; v + w x p] of the given dofs from a world's DofWorldAxes.
void point_jacobian(std::span<const Index> dof_vel_indices, const Vec3& p,
                    std::span<const Real> axes, Jacobian& out);

// The fixed, unseeded 128-bit hash of a word sequence (MurmurHash3 x64-128
// over the words' little-endian bytes); returns (h1, h2).
std::array<std::uint64_t, 2> murmur3_x64_128(std::span<const std::uint64_t> words);

}  // namespace kavelune_hl

#include "kavelune-hl/model/chain.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-hl/model/link.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavel_utils::check_index;

namespace {

std::string debug_optional_name(const std::optional<std::string>& name) {
  if (!name) return "None";
  std::string out = "Some(";
  kavel_utils::append_debug_str(out, *name);
  return out + ")";
}

ChainError unsupported(const std::optional<std::string>& name) {
  return {ChainError::Kind::Unsupported,
          "Chain does not support joint with more than 1 DoF: " + debug_optional_name(name)};
}

std::uint64_t rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}
std::uint64_t fmix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

Pose to_pose(const RigidTransform& t) {
  Quat q(t.R);
  q.normalize();
  return {q, t.t};
}

}  // namespace

std::string ChainError::to_string() const {
  switch (kind) {
    case Kind::InvalidStructure:
      return "Invalid chain structure: " + message;
    case Kind::Unsupported:
      return "Unsupported: " + message;
    case Kind::UnknownLink:
      break;
  }
  return message;
}

std::array<std::uint64_t, 2> murmur3_x64_128(std::span<const std::uint64_t> words) {
  // Little-endian byte stream of the words; blocks of 16 bytes are word pairs.
  constexpr std::uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  std::uint64_t h1 = 0, h2 = 0;
  const std::size_t n = words.size();
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    std::uint64_t k1 = words[i], k2 = words[i + 1];
    k1 *= c1;
    k1 = rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = rotl(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= c2;
    k2 = rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = rotl(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  if (i < n) {  // an 8-byte tail goes to k1
    std::uint64_t k1 = words[i];
    k1 *= c1;
    k1 = rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
  }
  const std::uint64_t len = n * 8;
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = fmix(h1);
  h2 = fmix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

std::expected<Chain, ChainError> Chain::create(const kavelune_core::AnySet& set,
                                               std::string_view end_name,
                                               std::optional<std::string_view> start_name,
                                               std::optional<Pose> offset) {
  const ModelView mv = ModelView::of(set);
  const ApparentModel& m = mv.model;
  auto lookup = [&](std::string_view name) -> std::expected<Index, ChainError> {
    if (auto i = m.find_link(name)) return *i;
    return std::unexpected(
        ChainError{ChainError::Kind::UnknownLink,
                   fmt::format("Link with name '{}' not found in the model.", name)});
  };
  auto end = lookup(end_name);
  if (!end) return std::unexpected(end.error());
  std::optional<Index> start;
  if (start_name) {
    auto s = lookup(*start_name);
    if (!s) return std::unexpected(s.error());
    start = *s;
  }
  Chain c;
  for (Index cur = *end;;) {
    c.apparent_links.push_back(cur);
    if (start && cur == *start) break;
    const ApparentLink& l = m.links.at(cur);
    if (l.has_joints) c.apparent_joints.push_back(l.first_joint);
    if (!l.parent) {
      if (start) {
        return std::unexpected(
            ChainError{ChainError::Kind::InvalidStructure,
                       fmt::format("start link '{}' is not a parent of end link '{}'", *start_name,
                                   end_name)});
      }
      break;
    }
    cur = *l.parent;
  }
  if (start && m.links.at(*start).has_joints)
    c.apparent_joints.push_back(m.links[*start].first_joint);
  std::reverse(c.apparent_links.begin(), c.apparent_links.end());
  std::reverse(c.apparent_joints.begin(), c.apparent_joints.end());
  for (Index j : c.apparent_joints) {
    if (m.joints.at(j).joint.type_ == bsd::JointType::Ball) {
      return std::unexpected(unsupported(m.joints[j].joint.name));
    }
  }
  const LinkLower& end_lower = m.link_frames.at(*end);
  if (end_lower.ty != LinkLower::Ty::Link) {
    return std::unexpected(ChainError{ChainError::Kind::UnknownLink, "end link must be a link"});
  }
  const Index S = end_lower.carrier();
  Index t = 0;
  bool drop = true;
  if (start) {
    const LinkLower& sl = m.link_frames.at(*start);
    if (sl.ty != LinkLower::Ty::Link) {
      return std::unexpected(
          ChainError{ChainError::Kind::UnknownLink, "start link must be a link"});
    }
    if (m.links[*start].has_joints) {
      t = sl.index;
      drop = false;
    } else {
      t = sl.carrier();
    }
  }
  for (Index cur = S;;) {
    c.links.push_back(cur);
    if (cur == t) break;
    check_index(cur, mv.scene.links.size(), "low-level link");
    const auto& parent = mv.scene.links[cur].parent;
    if (!parent) kavel_utils::fatal("non-base link must have parent");
    cur = *parent;
  }
  if (drop) c.links.pop_back();
  std::reverse(c.links.begin(), c.links.end());
  for (Index l : c.links) {
    const km::SceneLink& sl = mv.scene.links.at(l);
    check_index(sl.joint, mv.scene.joints.size(), "low-level joint");
    const km::SceneJoint& j = mv.scene.joints[sl.joint];
    if (j.dof_count() != 1) {
      // Only a floating base lowers to multi-dof joints here (a ball on a
      // link's first joint was refused above).
      std::optional<std::string> name;
      for (const ApparentFloatingBase& fb : m.floating_bases) {
        if (fb.low_joint == sl.joint || fb.low_joint + 1 == sl.joint) name = fb.name;
      }
      for (const ApparentJoint& aj : m.joints) {
        if (aj.low_joint == sl.joint) name = aj.joint.name;
      }
      return std::unexpected(unsupported(name));
    }
    c.dof_pos_indices.push_back(j.dof_pos_index);
    c.dof_vel_indices.push_back(j.dof_vel_index);
  }
  c.model_uid = set.get_data<km::ModelUid>().value;
  std::vector<std::uint64_t> words{c.model_uid};
  for (const auto* list :
       {&c.apparent_links, &c.apparent_joints, &c.links, &c.dof_pos_indices, &c.dof_vel_indices}) {
    words.push_back(list->size());
    words.insert(words.end(), list->begin(), list->end());
  }
  const Pose o = offset.value_or(Pose{});
  for (float v : {float(o.q.x()), float(o.q.y()), float(o.q.z()), float(o.q.w()), float(o.t.x()),
                  float(o.t.y()), float(o.t.z())}) {
    words.push_back(std::bit_cast<std::uint32_t>(v));
  }
  c.fingerprint = murmur3_x64_128(words);
  c.end_effector_offset = offset;
  return c;
}

Pose Chain::end_link_pose(const kavelune_core::AnySet& model,
                          const kavelune_core::AnySet& world) const {
  const auto& transforms = world.get_data<kd::GlobalTransforms>();
  return to_pose(Link::of(model, apparent_links.back()).pose_from_transforms(transforms.items));
}

Pose Chain::tip_pose(const kavelune_core::AnySet& model, const kavelune_core::AnySet& world) const {
  const Pose e = end_link_pose(model, world);
  return end_effector_offset ? e * *end_effector_offset : e;
}

void Chain::tip_jacobian(const kavelune_core::AnySet& model, const kavelune_core::AnySet& world,
                         Jacobian& out) const {
  const Pose tip = tip_pose(model, world);
  point_jacobian(dof_vel_indices, tip.t, world.get_data<kd::DofWorldAxes>().axes, out);
}

void Chain::end_link_point_jacobian(const kavelune_core::AnySet& model,
                                    const kavelune_core::AnySet& world, const Vec3& p,
                                    Jacobian& out) const {
  const Pose e = end_link_pose(model, world);
  point_jacobian(dof_vel_indices, e.apply(p), world.get_data<kd::DofWorldAxes>().axes, out);
}

std::array<Real, 6> Chain::end_link_velocity(const kavelune_core::AnySet& model,
                                             const kavelune_core::AnySet& world) const {
  return Link::of(model, apparent_links.back()).world_velocity(world);
}

RigidTransform Chain::base_transform(const kavelune_core::AnySet& model,
                                     const kavelune_core::AnySet& world) const {
  const ApparentModel& m = model.get<ApparentModel>();
  const auto& parent = m.links.at(apparent_links.front()).parent;
  if (!parent) return {};
  return Link::of(model, *parent)
      .pose_from_transforms(world.get_data<kd::GlobalTransforms>().items);
}

std::vector<Real> Chain::gather_dof_pos(std::span<const Real> dof_pos) const {
  std::vector<Real> out;
  for (Index i : dof_pos_indices) {
    check_index(i, dof_pos.size(), "dof position");
    out.push_back(dof_pos[i]);
  }
  return out;
}

std::vector<Real> Chain::gather_dof_vel(std::span<const Real> dof_vel) const {
  std::vector<Real> out;
  for (Index i : dof_vel_indices) {
    check_index(i, dof_vel.size(), "dof velocity");
    out.push_back(dof_vel[i]);
  }
  return out;
}

void point_jacobian(std::span<const Index> dofs, const Vec3& p, std::span<const Real> axes,
                    Jacobian& out) {
  out.cols = dofs.size();
  out.data.resize(6 * dofs.size());
  for (std::size_t c = 0; c < dofs.size(); ++c) {
    const Index k = dofs[c];
    if (6 * k + 6 > axes.size()) {
      kavel_utils::fatal("range end index {} out of range for slice of length {}", 6 * k + 6,
                         axes.size());
    }
    const Vec3 w(axes[6 * k], axes[6 * k + 1], axes[6 * k + 2]);
    const Vec3 v = Vec3(axes[6 * k + 3], axes[6 * k + 4], axes[6 * k + 5]) + w.cross(p);
    for (int r = 0; r < 3; ++r) {
      out.data[c * 6 + r] = w[r];
      out.data[c * 6 + 3 + r] = v[r];
    }
  }
}

}  // namespace kavelune_hl

#include "kavelune/plugins/camera.h"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune/plugins/scene_link_walk.h"
#include "kavelune/plugins/stage_placement.h"

namespace kavelune {

namespace bsd = brevant_scene_descriptor;
namespace hl = kavelune_hl;
using hl::Mat3;
using hl::Pose;
using hl::Quat;
using hl::Vec3;
using kavel_utils::Real;

std::optional<std::size_t> CameraModel::index_of(const std::string& name) const {
  const auto it = name_to_index.find(name);
  if (it == name_to_index.end()) return std::nullopt;
  return it->second;
}

Pose camera_initial_world_pose(const CameraEntry& c, const std::vector<Pose>& link_poses) {
  const Pose local{hl::to_quat(c.orientation), hl::to_vec(c.position)};
  if (!c.link) return local;
  kavel_utils::check_index(*c.link, link_poses.size(), "initial link pose");
  return link_poses[*c.link] * local;
}

void CameraModel::world_data_for(
    const kavelune_core::AnySet& model,
    std::vector<std::unique_ptr<kavelune_core::Component>>& out) const {
  const auto& link_poses = model.get<hl::InitialLinkWorldPoses>().items;
  CameraData data;
  data.poses.reserve(cameras.size());
  for (const CameraEntry& c : cameras)
    data.poses.push_back(camera_initial_world_pose(c, link_poses));
  out.push_back(std::make_unique<kavelune_core::Boxed<CameraData>>(std::move(data)));
}

bool has_cameras(const kavelune_core::AnySet& model) {
  return !model.get<CameraModel>().cameras.empty();
}

namespace {

CameraEntry compile_camera(const bsd::Camera& c, std::optional<std::size_t> link,
                           const hl::ApparentModel& am) {
  CameraEntry e;
  e.link = link;
  if (c.track_target) {
    if (auto it = am.link_names.find(*c.track_target); it != am.link_names.end()) {
      e.track_target_link = it->second;
    }
  }
  if (c.resolution_x != 1 && c.resolution_y != 1) e.resolution = {c.resolution_x, c.resolution_y};
  e.name = c.name;
  e.orientation = c.orientation;
  e.position = c.position;
  e.fovy = c.fovy;
  e.track_position_speed = c.track_position_speed;
  e.track_rotation_speed = c.track_rotation_speed;
  e.znear = c.znear;
  e.zfar = c.zfar;
  e.orthographic = c.orthographic;
  e.depth_only = c.depth_only;
  e.position_track = c.position_track;
  e.rotation_track = c.rotation_track;
  return e;
}

// The trace method; a rotation passed through may come back negated.
Quat quat_of(const Mat3& m) {
  return Quat(m).normalized();
}

}  // namespace

std::expected<void, hl::CompileError> build_cameras(hl::CompileContext& ctx) {
  const auto& am = ctx.model.get<hl::ApparentModel>();
  const auto& scene = ctx.model.get<kavelune_core::model::LowPhyScene>();
  CameraModel cm;
  cm.system_camera.fovy = ctx.world.free_camera.fovy;
  cm.system_camera.orthographic = ctx.world.free_camera.orthographic;
  cm.system_camera.orientation = bsd::Quatf{};
  cm.azimuth = ctx.world.free_camera.azimuth;
  cm.elevation = ctx.world.free_camera.elevation;
  for (const auto& a :
       collect_attached(ctx.world.hierarchy, ctx.world.hierarchy.cameras, &bsd::Link::cameras)) {
    cm.cameras.push_back(compile_camera(a.item, a.link, am));
  }
  for (std::size_t i = 0; i < cm.cameras.size(); ++i) {
    const auto& name = cm.cameras[i].name;
    if (name && !cm.name_to_index.emplace(*name, i).second) {
      return std::unexpected(
          hl::CompileError::scene(fmt::format("Camera name '{}' is not unique", *name)));
    }
  }
  LowTrackModel tracks;
  for (const CameraEntry& c : cm.cameras) {
    const Pose local{hl::to_quat(c.orientation), hl::to_vec(c.position)};
    if (!c.link) {
      tracks.entries.push_back({0, local});
      continue;
    }
    const hl::LinkLower& lower = am.link_frames.at(*c.link);
    const std::uint64_t slot =
        lower.ty == hl::LinkLower::Ty::Link ? lower.carrier() : scene.links.size() + lower.index;
    Pose rel = local;
    if (lower.local) {
      rel = {quat_of(lower.local->R * local.q.toRotationMatrix()),
             lower.local->R * local.t + lower.local->t};
    }
    tracks.entries.push_back({slot, rel});
  }
  ctx.model.insert(std::move(cm));
  ctx.model.insert(std::move(tracks));
  place_runtime_stage(kavelune_core::type_id_of<UpdateCamerasStage>(), ctx.model, ctx.pipelines);
  return {};
}

namespace {

// Camera +Z away from the target, +Y up in the vertical plane; none when the
// direction is undefined (at the target, or straight above or below it).
std::optional<Quat> look_at(const Vec3& eye, const Vec3& target) {
  const Vec3 d = eye - target;
  const Real len = d.norm();
  if (len < Real(1e-9)) return std::nullopt;
  const Vec3 f = d / len;
  const Vec3 side = Vec3::UnitZ().cross(f);
  if (side.norm() < Real(1e-9)) return std::nullopt;
  const Vec3 s = side.normalized();
  const Vec3 u = f.cross(s);
  Mat3 m;
  m.col(0) = s;
  m.col(1) = u;
  m.col(2) = f;
  return quat_of(m);
}

Vec3 arc_blend(const Vec3& c, const Vec3& p0, const Vec3& p, Real t) {
  const Vec3 S = p - c;
  const Vec3 X = p0 - c;
  if (S.norm() < Real(1e-5) || X.norm() < Real(0.001)) return (1 - t) * p0 + t * p;
  const Vec3 Xn = X / X.norm() * S.norm();
  const Real cth = std::clamp(S.dot(Xn) / S.squaredNorm(), Real(-1), Real(1));
  const Real th = std::acos(cth);
  if (std::abs(th) < Real(1e-6) || std::abs(std::numbers::pi_v<Real> - th) < Real(1e-6)) {
    return c + (1 - t) * Xn + t * S;
  }
  const Real st = std::sin(th);
  return c + X * (std::sin((1 - t) * th) / st) + S * (std::sin(t * th) / st);
}

Quat rotation_blend(const Quat& q0, Quat q, Real t) {
  Real c = q0.coeffs().dot(q.coeffs());
  if (c < 0) {
    q.coeffs() = -q.coeffs();
    c = -c;
  }
  if (c >= 1) return q0;
  const Real th = std::acos(c);
  const Real w = std::sqrt(1 - c * c);
  Quat out;
  out.coeffs() = q0.coeffs() * (std::sin((1 - t) * th) / w) + q.coeffs() * (std::sin(t * th) / w);
  return out;
}

}  // namespace

void UpdateCamerasStage::run(kavelune_core::RunContext& ctx) const {
  const auto& options = ctx.model.get<kavelune_core::model::Options>();
  const auto& tracks = ctx.model.get<LowTrackModel>().entries;
  const auto& cm = ctx.model.get<CameraModel>();
  const auto& am = ctx.model.get<hl::ApparentModel>();
  const auto& transforms = ctx.data.get<kavelune_core::data::GlobalTransforms>().items;
  auto& poses = ctx.data.get_mut<CameraData>().poses;
  const std::size_t n = std::min(tracks.size(), cm.cameras.size());
  for (std::size_t i = 0; i < n; ++i) {
    const CameraEntry& c = cm.cameras[i];
    if (c.position_track == PositionTrack::Free && c.rotation_track == RotationTrack::Free) {
      continue;
    }
    kavel_utils::check_index(i, poses.size(), "camera data");
    const LowTrackEntry& track = tracks[i];
    kavel_utils::check_index(track.slot, transforms.size(), "camera transform");
    const Mat3 R = hl::link_to_outer(transforms[track.slot]);
    const Vec3 p = transforms[track.slot].r;
    Pose& now = poses[i];
    Vec3 P = now.t;
    if (c.position_track == PositionTrack::FixedLocal) P = p + R * track.relative.t;
    if (c.position_track == PositionTrack::FixedWorld) P = p + track.relative.t;
    Quat Q = now.q;
    std::optional<Vec3> target;
    switch (c.rotation_track) {
      case RotationTrack::Free:
        break;
      case RotationTrack::FixedLocal:
        Q = quat_of(R) * track.relative.q;
        break;
      case RotationTrack::FixedWorld:
        Q = track.relative.q;
        break;
      case RotationTrack::LookAtLink:
        if (c.track_target_link) {
          const std::size_t link = *c.track_target_link;
          kavel_utils::check_index(link, am.link_frames.size(), "camera target");
          const hl::LinkLower& lower = am.link_frames[link];
          const std::size_t at =
              lower.ty == hl::LinkLower::Ty::Link
                  ? lower.carrier()
                  : ctx.model.get<kavelune_core::model::LowPhyScene>().links.size() + lower.index;
          kavel_utils::check_index(at, transforms.size(), "camera target transform");
          const Vec3 origin = lower.local ? lower.local->t : Vec3::Zero();
          target = transforms[at].r + hl::link_to_outer(transforms[at]) * origin;
          if (auto q = look_at(P, *target)) Q = *q;
        }
        break;
    }
    if (c.track_position_speed > 0) {
      const Real t = Real(c.track_position_speed) * options.timestep;
      P = target ? arc_blend(*target, now.t, P, t) : Vec3((1 - t) * now.t + t * P);
    }
    if (c.track_rotation_speed > 0) {
      Q = rotation_blend(now.q, Q, Real(c.track_rotation_speed) * options.timestep);
    }
    now = {Q, P};
  }
}

}  // namespace kavelune

#include <Eigen/Geometry>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"
#include "kavelune-sites/builder.h"
#include "kavelune-sites/model.h"

namespace kavelune_sites {

namespace kc = kavelune_core;
namespace km = kavelune_core::model;
using kavel_utils::check_index;

namespace {

SiteRecord record(const bsd::Site& s, SiteLocation at) {
  const auto& q = s.orientation.c;
  const Eigen::Quaternion<Real> quat(q[3], q[0], q[1], q[2]);
  return {at, s, quat.normalized().toRotationMatrix()};
}

void add_link_sites(const bsd::Link& link, Index& counter, SiteModel& out) {
  const Index here = counter++;
  for (const bsd::Site& s : link.sites) out.sites.push_back(record(s, {1, here}));
  for (const bsd::Link& c : link.children) add_link_sites(c, counter, out);
}

// The world pose of an apparent link: its carrier's global transform with
// the link's offset in that carrier.
kc::Vec3 link_point(const kavelune_hl::ApparentModel& apparent, const km::LowPhyScene& scene,
                    const std::vector<kc::SpatialTransform>& poses, Index link,
                    const kc::Vec3& local) {
  check_index(link, apparent.link_frames.size(), "site link");
  const kavelune_hl::LinkLower& lower = apparent.link_frames[link];
  const Index pose = lower.ty == kavelune_hl::LinkLower::Ty::Link
                         ? lower.carrier()
                         : scene.links.size() + lower.carrier();
  check_index(pose, poses.size(), "site carrier pose");
  const kc::SpatialTransform& x = poses[pose];
  return x.r + x.E.transpose() * lower.transform_point(local);
}

}  // namespace

std::expected<void, kavelune_hl::CompileError> CompileSites::build(
    kavelune_hl::CompileContext& ctx) const {
  SiteModel m;
  for (const bsd::Site& s : ctx.world.hierarchy.sites) m.sites.push_back(record(s, {0, 0}));
  Index counter = 0;
  for (const bsd::Body& b : ctx.world.hierarchy.bodies) add_link_sites(b.link, counter, m);
  for (Index i = 0; i < m.sites.size(); ++i) {
    if (m.sites[i].site.name) m.names[*m.sites[i].site.name] = i;
  }
  // Sites on links check against the compiled link table.
  const auto& poses = ctx.model.get<kavelune_hl::InitialLinkWorldPoses>().items;
  for (const SiteRecord& r : m.sites) {
    if (r.location.tag == 1) check_index(r.location.link, poses.size(), "site link");
  }
  ctx.model.insert(std::move(m));
  if (auto* uid = ctx.model.try_get_mut<km::ModelUid>()) uid->value = km::next_model_uid();
  return {};
}

std::vector<Index> link_dof_chain(const kavelune_hl::ApparentModel& apparent,
                                  const kc::AnySet& model, SiteLocation location) {
  std::vector<Index> chain;
  if (location.tag != 1) return chain;
  check_index(location.link, apparent.link_frames.size(), "apparent link");
  const kavelune_hl::LinkLower& lower = apparent.link_frames[location.link];
  if (lower.ty != kavelune_hl::LinkLower::Ty::Link) return chain;
  const auto& scene = model.get<km::LowPhyScene>();
  chain.reserve(4);
  for (Index s = lower.carrier(); s != 0;) {
    check_index(s, scene.links.size(), "low-level link");
    const km::SceneLink& l = scene.links[s];
    check_index(l.joint, scene.joints.size(), "link joint");
    const km::SceneJoint& j = scene.joints[l.joint];
    for (Index d = 0; d < j.dof_count(); ++d) chain.push_back(j.dof_vel_index + d);
    if (!l.parent) break;
    s = *l.parent;
  }
  return chain;
}

std::vector<Index> dof_vel_indices(const kc::AnySet& model, Index site) {
  const auto& sites = model.get<SiteModel>().sites;
  check_index(site, sites.size(), "site");
  return link_dof_chain(model.get<kavelune_hl::ApparentModel>(), model, sites[site].location);
}

kc::Vec3 site_world_position(const kc::AnySet& model, const kc::AnySet& data, Index site) {
  const auto& sites = model.get<SiteModel>().sites;
  check_index(site, sites.size(), "site");
  const SiteRecord& r = sites[site];
  const auto& p = r.site.position.c;
  const kc::Vec3 local(p[0], p[1], p[2]);
  if (r.location.tag != 1) return local;
  return link_point(model.get<kavelune_hl::ApparentModel>(), model.get<km::LowPhyScene>(),
                    data.get<kc::data::GlobalTransforms>().items, r.location.link, local);
}

std::vector<Real> jacobian(const kc::AnySet& model, const kc::AnySet& data, Index site) {
  const std::vector<Index> chain = dof_vel_indices(model, site);
  const kc::Vec3 p = site_world_position(model, data, site);
  const auto& axes = data.get<kc::data::DofWorldAxes>().axes;
  std::vector<Real> out(6 * chain.size());
  for (std::size_t c = 0; c < chain.size(); ++c) {
    check_index(6 * chain[c] + 5, axes.size(), "dof world axis");
    const kc::Vec3 w(axes[6 * chain[c]], axes[6 * chain[c] + 1], axes[6 * chain[c] + 2]);
    const kc::Vec3 v(axes[6 * chain[c] + 3], axes[6 * chain[c] + 4], axes[6 * chain[c] + 5]);
    const kc::Vec3 lin = v + w.cross(p);
    for (int k = 0; k < 3; ++k) {
      out[6 * c + k] = w[k];
      out[6 * c + 3 + k] = lin[k];
    }
  }
  return out;
}

}  // namespace kavelune_sites

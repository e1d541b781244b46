#include "kavelune-hl/compile/linktree/merge.h"

#include "kavel-utils/fatal.h"

namespace kavelune_hl {

MergeOutput merge_links(const ApparentModel& model, const std::vector<Pose>& poses,
                        const std::vector<LinkInertia>& inertias) {
  const Index n = model.links.size();
  if (poses.size() != n || inertias.size() != n) {
    kavel_utils::fatal("link poses and inertias must cover every link");
  }
  MergeOutput out;
  out.links.reserve(n);
  for (Index i = 0; i < n; ++i) out.links.push_back({MergeResult::Stay{{}, inertias[i]}});
  for (Index g = 0; g < model.geoms.size(); ++g) {
    const ApparentGeom& ag = model.geoms[g];
    MergeGeom mg{ag.geom, g};
    if (ag.link) {
      kavel_utils::check_index(*ag.link, n, "geom link");
      std::get<MergeResult::Stay>(out.links[*ag.link].value).geoms.push_back(std::move(mg));
    } else {
      out.world_geoms.push_back(std::move(mg));
    }
  }
  for (Index i = n; i-- > 0;) {
    Index d = i;
    bool stay = false;
    while (true) {
      const ApparentLink& l = model.links[d];
      if (l.has_joints) {
        stay = true;
        break;
      }
      if (l.parent) {
        d = *l.parent;
        continue;
      }
      const BodyKind& kind = model.bodies[l.body].kind;
      stay = kind.tag == BodyKind::Tag::Fixed ? kind.mocap : true;
      break;
    }
    if (d == i && stay) continue;
    const Pose rel = stay ? poses[d].inverse() * poses[i] : poses[i];
    auto* own = std::get_if<MergeResult::Stay>(&out.links[i].value);
    if (own == nullptr) kavel_utils::fatal("invalid merge result");
    MergeResult::Stay moved = std::move(*own);
    out.links[i].value = MergeResult::Merged{stay, d, rel};
    for (MergeGeom& g : moved.geoms) {
      g.geom.position = to_vec3f(rel.apply(to_vec(g.geom.position)));
      g.geom.orientation = to_quatf(rel.q * to_quat(g.geom.orientation));
    }
    if (stay) {
      auto* target = std::get_if<MergeResult::Stay>(&out.links[d].value);
      if (target == nullptr) kavel_utils::fatal("failed to convert to stay variant");
      for (MergeGeom& g : moved.geoms) target->geoms.push_back(std::move(g));
      target->inertia = add_link_inertia(
          target->inertia, transform_link_inertia(moved.inertia, rel.q.toRotationMatrix(), rel.t));
    } else {
      for (MergeGeom& g : moved.geoms) out.world_geoms.push_back(std::move(g));
    }
  }
  return out;
}

}  // namespace kavelune_hl

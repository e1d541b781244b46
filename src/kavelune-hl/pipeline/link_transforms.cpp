#include "kavelune-hl/pipeline/link_transforms.h"

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/model/apparent_model.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;

kavel_utils::Pooled<std::vector<RigidTransform>> apparent_link_transforms(
    const kavelune_core::AnySet& model, std::span<const Real> dof_pos,
    kavel_utils::WorkspacePool& pool) {
  const auto& scene = model.get_data<km::LowPhyScene>();
  auto low = kavelune_core::data::forward_kinematics(scene, dof_pos, pool);
  auto out = pool.checkout<std::vector<RigidTransform>>();
  out->resize(model.get<ApparentModel>().links.size());
  compose_apparent_link_transforms(model, *low, *out);
  return out;
}

void compose_apparent_link_transforms(const kavelune_core::AnySet& model,
                                      std::span<const kavelune_core::SpatialTransform> low,
                                      std::vector<RigidTransform>& out) {
  const ModelView mv = ModelView::of(model);
  const std::size_t n = std::min({mv.model.links.size(), mv.model.link_frames.size(), out.size()});
  const std::vector<Pose>* initial = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const LinkLower& l = mv.model.link_frames[i];
    if (l.ty == LinkLower::Ty::Mocap) {
      if (initial == nullptr) initial = &model.get<InitialLinkWorldPoses>().items;
      kavel_utils::check_index(i, initial->size(), "initial link pose");
      const Pose& p = (*initial)[i];
      out[i] = RigidTransform{p.q.toRotationMatrix(), p.t};
      continue;
    }
    const Index at = l.carrier();
    kavel_utils::check_index(at, low.size(), "low-level link transform");
    const RigidTransform T = link_to_world(low[at]);
    out[i] = l.local ? T * RigidTransform{l.local->R, l.local->t} : T;
  }
}

}  // namespace kavelune_hl

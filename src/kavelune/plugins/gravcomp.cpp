#include "kavelune/plugins/gravcomp.h"

#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/inertia.h"
#include "kavelune/plugins/stage_placement.h"

namespace kavelune {

namespace km = kavelune_core::model;
namespace hl = kavelune_hl;
using kavelune_core::Real;
using kavelune_core::Vec3;

bool wants_gravity_compensation(const kavelune_core::AnySet& model) {
  for (const hl::ApparentLink& l : model.get<hl::ApparentModel>().links) {
    if (l.gravcomp > 0) return true;
  }
  return false;
}

std::expected<void, hl::CompileError> build_gravity_compensation(hl::CompileContext& ctx) {
  place_runtime_stage(kavelune_core::type_id_of<ComputeGravityCompensation>(), ctx.model,
                      ctx.pipelines);
  return {};
}

void ComputeGravityCompensation::run(kavelune_core::RunContext& ctx) const {
  const auto& am = ctx.model.get<hl::ApparentModel>();
  const auto& inertias = *km::override_or_model<hl::ApparentLinkInertias>(ctx.model, ctx.data);
  const auto& options = ctx.model.get<km::Options>();
  Vec3 g = Vec3::Zero();
  if (!options.disable_gravity) {
    const auto* own = ctx.data.try_get<km::GravityOverride>();
    const auto& v = own ? own->gravity : options.gravity;
    g = Vec3(v[0], v[1], v[2]);
  }
  auto& dyn = ctx.data.get_mut<kavelune_core::data::DynamicsData>();
  const auto& transforms = ctx.data.get<kavelune_core::data::GlobalTransforms>().items;
  dyn.changed = true;
  for (std::size_t i = 0; i < am.links.size(); ++i) {
    const Real c = am.links[i].gravcomp;
    if (c == 0) continue;
    const hl::LinkLower& lower = am.link_frames.at(i);
    if (lower.ty != hl::LinkLower::Ty::Link) continue;
    const std::size_t carrier = lower.carrier();
    const km::LinkInertia& in = inertias.items.at(i);
    const Vec3 com =
        std::abs(in.mass) < Real(1.1920929e-7) ? Vec3::Zero() : Vec3(in.first_moment() / in.mass);
    const Vec3 p = lower.transform_point(com);
    // World to link coordinates, as an external world force is taken in.
    const Vec3 f = in.mass * (transforms.at(carrier).E * (-c * g));
    kavelune_core::Vec6 w;
    w.head<3>() = p.cross(f);
    w.tail<3>() = f;
    dyn.add_link_force(carrier, w);
  }
}

}  // namespace kavelune

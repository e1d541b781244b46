#include "kavelune-collision/plugin.h"

#include <utility>

#include "kavel-utils/fatal.h"
#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/rows.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"

namespace kavelune_collision {

using kavel_utils::check_index;
namespace km = kavelune_core::model;

bool ContactConstraintPlugin::enabled(const kavelune_core::AnySet& model) const {
  const auto& o = model.get_data<km::Options>();
  return !o.disable_constraints && !o.disable_contacts;
}

void ContactConstraintPlugin::prepare(kavelune_core::UnionContext& ctx) const {
  const ContactData* data = ctx.data.try_get<ContactData>();
  if (data == nullptr) return;
  // union_links skips contacts with the world link: touching the world
  // joins nothing.
  for (const Contact& c : data->contacts) ctx.union_links(c.link_a, c.link_b);
}

void ContactConstraintPlugin::push_constraints(kavelune_core::PushContext& ctx) const {
  auto& pipeline =
      ctx.workspace.get_or_insert_with<ContactPipelineData>([] { return ContactPipelineData{}; });
  // The surface velocities are consumed by this build; the row list is
  // refilled in place.
  SurfaceVelocities surface = std::move(pipeline.surface_velocities);
  pipeline.surface_velocities.clear();
  const ContactData& data = ctx.data.get<ContactData>();
  const auto& axes = ctx.data.get<kavelune_core::data::DofWorldAxes>();
  const auto& options = ctx.model.get<km::Options>();
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  std::vector<ContactConstraintRow> rows = std::move(pipeline.constraint_rows);
  const auto* collision = ctx.model.try_get<CollisionOptions>();
  build_contact_rows(
      {scene, data, pipeline, axes.axes, surface, ctx.pool, ctx.timestep,
       options.safty_damping_clamp, collision ? collision->override_contact_margin : std::nullopt},
      ctx.unilateral, rows);
  pipeline.constraint_rows = std::move(rows);
  // Hand the (emptied) storage back so that the next step reuses it.
  surface.clear();
  pipeline.surface_velocities = std::move(surface);
}

void ContactConstraintPlugin::after_solve(kavelune_core::AfterSolveContext& ctx) const {
  ContactData& data = ctx.data.get_mut<ContactData>();
  const auto& pipeline = ctx.workspace.get_data<ContactPipelineData>();
  data.warm_start.clear();
  for (const ContactConstraintRow& r : pipeline.constraint_rows) {
    check_index(r.entry, data.entries.size(), "contact entry");
    const ContactEntry& e = data.entries[r.entry];
    check_index(e.contact, data.contacts.size(), "contact");
    check_index(r.constraint_index, ctx.unilateral_count(), "contact row");
    data.warm_start.insert_or_assign(ContactRowKey::of(data.contacts[e.contact], r.sub_index),
                                     ctx.unilateral_lambda(r.constraint_index));
  }
}

}  // namespace kavelune_collision

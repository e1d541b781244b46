#include "kavelune-collision/force.h"

#include "kavel-utils/fatal.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/model/options.h"

namespace kavelune_collision {

using kavel_utils::check_index;
using kavel_utils::fatal;

void ComputeContactForces::run(kavelune_core::RunContext& ctx) const {
  const ContactModel* cm = ctx.model.try_get<ContactModel>();
  if (cm == nullptr) return;
  auto& p =
      ctx.workspace.get_or_insert_with<ContactPipelineData>([] { return ContactPipelineData{}; });
  p.contact_forces.clear();
  p.contact_torques.clear();
  if (!cm->compute_forces) return;
  const ContactData* data = ctx.data.try_get<ContactData>();
  if (data == nullptr) return;
  const std::size_t n = data->entries.size();
  p.contact_forces.assign(n, Vec3::Zero());
  p.contact_torques.assign(n, Vec3::Zero());
  const Real dt = ctx.model.get_data<kavelune_core::model::Options>().timestep;
  for (const ContactConstraintRow& r : p.constraint_rows) {
    check_index(r.entry, n, "contact entry");
    const ContactEntry& e = data->entries[r.entry];
    check_index(e.contact, data->contacts.size(), "contact");
    const Vec3 dir = row_direction(e, r.sub_index, data->contacts, p);
    const Real* lambda =
        data->warm_start.find(ContactRowKey::of(data->contacts[e.contact], r.sub_index));
    if (lambda == nullptr) fatal("Lambda for contact feature must exist");
    const Vec3 v = (*lambda / dt) * dir;
    if (r.kind == ContactRowKind::Normal || r.kind == ContactRowKind::Tangent) {
      p.contact_forces[r.entry] += v;
    } else {
      p.contact_torques[r.entry] += v;
    }
  }
}

}  // namespace kavelune_collision

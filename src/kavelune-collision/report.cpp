#include "kavelune-collision/report.h"

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/options.h"

namespace kavelune_collision {

void ContactReportStage::run(kavelune_core::RunContext& ctx) const {
  const ContactModel& cm = ctx.model.get<ContactModel>();
  const auto& o = ctx.model.get_data<kavelune_core::model::Options>();
  const bool off = o.disable_constraints || o.disable_contacts;
  const bool forces = !off && cm.contact_forces_report;
  const bool geoms = !off && cm.contacting_geoms_report;
  const auto& p = ctx.workspace.get_data<ContactPipelineData>();
  ContactReport* rp = ctx.data.try_get_mut<ContactReport>();
  if (rp == nullptr) kavel_utils::fatal("Data not found: {}", ContactReport::kTypePath);
  ContactReport& r = *rp;
  if (forces) {
    if (!r.contact_forces) r.contact_forces.emplace();
    r.contact_forces->forces = p.contact_forces;
    r.contact_forces->torques = p.contact_torques;
  } else {
    r.contact_forces.reset();
  }
  if (geoms) {
    if (!r.contacting_geoms) r.contacting_geoms.emplace();
    *r.contacting_geoms = p.collider_contacts;
  } else {
    r.contacting_geoms.reset();
  }
}

}  // namespace kavelune_collision

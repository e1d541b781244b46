// Row-producing halves of the joint plug-ins. They need the constraint
// buffers, the island hierarchy and the damping rows of the constraint
// assembly, which this library does not hold yet; until then a call is a
// broken invariant rather than a silent no-op, so a half-built step cannot
// pass as a correct one.

#include "kavel-utils/fatal.h"
#include "kavelune-core/pipeline/joint_plugins.h"

namespace kavelune_core::pipeline {

namespace {
[[noreturn]] void not_built(std::string_view what) {
  kavel_utils::fatal("{}: constraint assembly is not part of this build", what);
}
}  // namespace

void JointFrictionConstraint::push_constraints(PushContext&) const {
  not_built("joint_friction");
}
void JointFrictionConstraint::after_solve(AfterSolveContext&) const {
  not_built("joint_friction");
}
void JointLimitConstraint::push_constraints(PushContext&) const {
  not_built("joint_limit");
}
void JointLimitConstraint::after_solve(AfterSolveContext&) const {
  not_built("joint_limit");
}
void JointDampingPlugin::compute(DampingContext&) const {
  not_built("joint_damping");
}

}  // namespace kavelune_core::pipeline

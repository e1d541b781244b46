#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/testing/fixtures.h"

namespace kavelune_core::testing {

AnySet make_model_set(model::BuiltScene built, const model::Options& options) {
  AnySet set = model::build_core_model_set();
  set.insert(options);
  set.insert(model::HFieldAssets{});
  set.insert(model::SubtreeModel::make(built.scene, built.link_inertias));
  set.insert(std::move(built.scene));
  set.insert(std::move(built.link_inertias));
  set.insert(std::move(built.joint_armatures));
  set.insert(std::move(built.joint_friction_losses));
  set.insert(std::move(built.materials));
  return set;
}

AnySet make_model_set(std::string_view fixture, const model::Options& options) {
  return make_model_set(build_fixture(fixture), options);
}

}  // namespace kavelune_core::testing

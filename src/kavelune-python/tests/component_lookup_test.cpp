// Every component the Python bindings look up names its full type path when
// it is missing, in both the shared and the exclusive lookup.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kavel-utils/testing/fatal_text.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/collider.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/inertia.h"
#include "kavelune-sensors/model.h"
#include "kavelune-sites/model.h"
#include "kavelune-tendon/low/model.h"

namespace {

using kavelune_core::AnySet;

struct Row {
  const char* path;
  std::function<void(AnySet&)> shared;
  std::function<void(AnySet&)> exclusive;
};

template <class T>
Row row(const char* path) {
  return {path, [](AnySet& s) { std::as_const(s).get<T>(); }, [](AnySet& s) { s.get_mut<T>(); }};
}

// The fatal message of a lookup in an empty set.
std::string lookup_error(const std::function<void(AnySet&)>& lookup) {
  return kavel_utils::testing::fatal_text([&] {
    AnySet empty;
    lookup(empty);
  });
}

TEST(ComponentLookups, AMissingComponentNamesItsFullTypePath) {
  namespace km = kavelune_core::model;
  const Row rows[] = {
      row<kavelune_sensors::ApparentSensorModel>("kavelune_sensors::model::ApparentSensorModel"),
      row<kavelune_hl::KeyFrames>("zovizazu_ra::model::keyframe::KeyFrames"),
      row<kavelune_core::data::DofKinematics>("kavelune_core::data::kinematics::DofKinematics"),
      row<kavelune_collision::ContactData>("kavelune_collision::low::data::ContactData"),
      row<kavelune_sensors::SensorModel>("kavelune_sensors::low::model::SensorModel"),
      row<kavelune_tendon::ApparentTendonModel>("kavelune_tendon::model::ApparentTendonModel"),
      row<kavelune_sites::SiteModel>("kavelune_sites::model::SiteModel"),
      row<km::HFieldAssets>("zodud_avado::asset::AssetSet<kavelune_core::model::hfield::HField>"),
      row<kavelune_hl::ApparentModel>("zovizazu_ra::model::apparent::ApparentModel"),
      row<kavelune_actuator::ApparentActuatorSet>(
          "zozoruze_zorezedi::apparent::ApparentActuatorSet"),
      row<km::PhysMaterials>("kavelune_core::model::collider::PhysMaterials"),
      row<km::LinkInertias>("kavelune_core::model::link::LinkInertias"),
      row<kavelune_actuator::Body2Actuators>("zozoruze_zorezedi::body_map::Body2Actuators"),
      row<kavelune_broadphase::BroadPhaseModel>(
          "kavelune_broadphase::impls::model::BroadPhaseModel"),
      row<km::SubtreeModel>("kavelune_core::model::subtree::SubtreeModel"),
      row<kavelune_core::pipeline::InertiaMatrixBiasForce>(
          "kavelune_core::pipeline::inertia_force::InertiaMatrixBiasForce"),
      row<km::LowPhyScene>("kavelune_core::model::scene::LowPhyScene"),
      row<kavelune_hl::ApparentLinkInertias>("zovizazu_ra::model::link::ApparentLinkInertias"),
      row<kavelune_core::data::GlobalTransforms>(
          "kavelune_core::data::kinematics::GlobalTransforms"),
      row<km::Options>("kavelune_core::model::options::Options"),
  };
  for (const Row& r : rows) {
    const std::string expected = std::string("Type not found: ") + r.path;
    EXPECT_EQ(lookup_error(r.shared), expected);
    EXPECT_EQ(lookup_error(r.exclusive), expected);
  }
}

}  // namespace

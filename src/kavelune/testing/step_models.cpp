#include "kavelune/testing/step_models.h"

#include <cmath>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune-hl/pipeline/pipelines.h"

namespace kavelune::testing {

namespace {
AnySet with_pipelines(AnySet model) {
  kavelune_hl::Pipelines p = kavelune_hl::build_pipelines();
  p.recompile();
  model.insert(std::move(p));
  return model;
}
}  // namespace

AnySet make_step_model(kavelune_core::model::BuiltScene built,
                       const kavelune_core::model::Options& options) {
  return with_pipelines(kavelune_core::testing::make_model_set(std::move(built), options));
}

AnySet make_step_model(std::string_view fixture, const kavelune_core::model::Options& options) {
  return with_pipelines(kavelune_core::testing::make_model_set(fixture, options));
}

kavelune_core::model::LinkDesc pendulum_link() {
  using namespace kavelune_core;
  const Vec3 com(0, 0, -1);
  const Mat3 about_origin = Real(1e-4) * Mat3::Identity() +
                            (com.squaredNorm() * Mat3::Identity() - com * com.transpose());
  return kavelune_core::testing::hinge_link(0, Vec3::UnitY(), Vec3::Zero(),
                                            model::LinkInertia::from(1, com, about_origin));
}

kavelune_core::model::BuiltScene hinge_chains(std::span<const int> lengths,
                                              kavelune_core::Real frictionloss) {
  using namespace kavelune_core;
  model::SceneBuilder b;
  for (int len : lengths) {
    model::Index parent = 0;
    for (int i = 0; i < len; ++i) {
      model::LinkDesc d = kavelune_core::testing::hinge_link(
          parent, i % 2 == 0 ? Vec3::UnitY() : Vec3::UnitX(), Vec3(0, 0, parent == 0 ? 0 : -0.1),
          kavelune_core::testing::box_inertia(Real(0.1), Vec3(0.02, 0.02, 0.05),
                                              Vec3(0, 0, -0.05)));
      d.frictionloss = frictionloss;
      parent = b.add_link(d);
    }
  }
  b.build_articulations();
  b.build_dof_link_map();
  return b.finish();
}

AnySet parallel_chains_model(std::span<const int> lengths) {
  kavelune_core::model::Options o;
  o.timestep = kavelune_core::Real(0.002);
  return make_step_model(hinge_chains(lengths, kavelune_core::Real(0.001)), o);
}

void bend_chains(const AnySet& model, AnySet& world) {
  const auto& scene = model.get<kavelune_core::model::LowPhyScene>();
  auto& q = world.get_mut<kavelune_core::data::DofKinematics>().dof_pos;
  // Hinge chains: one position per dof, so dof offsets index positions.
  for (const auto& a : scene.articulations) {
    for (std::size_t j = 0; j < a.ndof; ++j) {
      q.at(a.dof_start + j) = kavelune_core::Real(0.3 * std::sin(0.7 * double(j) + 0.1));
    }
  }
}

}  // namespace kavelune::testing

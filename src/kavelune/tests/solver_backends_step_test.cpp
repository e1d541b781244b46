// The dense and sparse back ends, forced through KAVELUNE_SOLVER_BACKEND
// (read on every solve), step one island of limit and friction rows alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kavel-utils/testing/fatal_text.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/solver/islanded_solve.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

namespace {

using namespace kavelune_core;
using model::ForceDesc;
using model::ForceType;

constexpr int kLinks = 40;

// One hinge chain whose every joint has friction loss and a soft limit
// window [0.2, 0.4] away from its hanging rest: the limit rows stay on while
// gravity holds the joints below the window, so the single island keeps
// 40 friction rows plus about one limit row per joint.
model::BuiltScene limited_friction_chain() {
  model::SceneBuilder b;
  model::Index parent = 0;
  for (int i = 0; i < kLinks; ++i) {
    model::LinkDesc d = kavelune_core::testing::hinge_link(
        parent, i % 2 == 0 ? Vec3::UnitY() : Vec3::UnitX(), Vec3(0, 0, parent == 0 ? 0 : -0.1),
        kavelune_core::testing::box_inertia(Real(0.1), Vec3(0.02, 0.02, 0.05), Vec3(0, 0, -0.05)));
    d.frictionloss = Real(0.002);
    d.lower = Real(0.2);
    d.upper = Real(0.4);
    d.limit_force = ForceDesc{ForceType::AccelerationSpring, {400, 40}};
    parent = b.add_link(d);
  }
  b.build_articulations();
  b.build_dof_link_map();
  return b.finish();
}

// Sets KAVELUNE_SOLVER_BACKEND for the guard's life, then restores it.
class BackendOverride {
 public:
  explicit BackendOverride(const char* value) {
    if (const char* old = std::getenv(kName)) old_ = old;
    ::setenv(kName, value, 1);
  }
  ~BackendOverride() {
    if (old_) {
      ::setenv(kName, old_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  BackendOverride(const BackendOverride&) = delete;
  BackendOverride& operator=(const BackendOverride&) = delete;

 private:
  static constexpr const char* kName = "KAVELUNE_SOLVER_BACKEND";
  std::optional<std::string> old_;
};

struct ChainRun {
  std::vector<Real> q;
  std::uint64_t fewest_rows = ~std::uint64_t{0};
};

// 100 steps of the chain under `backend` with the given solver kind.
ChainRun step_chain(const char* backend, SolverKind solver_kind) {
  model::Options o;
  o.timestep = Real(0.002);
  o.max_iterations = 1000;
  o.solver_tolerance = Real(1e-8);
  o.solver_kind = solver_kind;
  AnySet m = kavelune::testing::make_step_model(limited_friction_chain(), o);
  m.get_mut<model::ConstraintsReportModel>().enabled = true;
  AnySet w = model::new_world_data(m);
  kavelune::testing::bend_chains(m, w);
  const BackendOverride env(backend);
  ChainRun run;
  for (int n = 0; n < 100; ++n) {
    kavelune::step_world(m, w);
    const auto& report = w.get<solver::SolveConstraintsReport>();
    EXPECT_EQ(report.num_islands, 1u);
    run.fewest_rows = std::min(run.fewest_rows, report.num_unilateral_rows);
  }
  run.q = w.get<data::DofKinematics>().dof_pos;
  return run;
}

// Positions after 100 steps under each back end, for one solver kind.
void expect_backends_agree(SolverKind kind, double tolerance) {
  const ChainRun dense = step_chain("dense", kind);
  const ChainRun sparse = step_chain("sparse", kind);
  EXPECT_GE(dense.fewest_rows, 65u);
  EXPECT_GE(sparse.fewest_rows, 65u);
  ASSERT_EQ(dense.q.size(), std::size_t{kLinks});
  ASSERT_EQ(sparse.q.size(), std::size_t{kLinks});
  double moved = 0;
  for (std::size_t j = 0; j < dense.q.size(); ++j) {
    EXPECT_NEAR(dense.q[j], sparse.q[j], tolerance) << "dof " << j;
    moved = std::max(moved, std::abs(double(dense.q[j]) - 0.3 * std::sin(0.7 * double(j) + 0.1)));
  }
  EXPECT_GT(moved, 1e-2);  // the chain did move
}

TEST(SolverBackendsStep, DenseAndSparseNewtonStepAnIslandOfLimitsAndFrictionAlike) {
  expect_backends_agree(SolverKind::Newton, 1e-3);
}

// The chain's joint-space mass matrix has a condition number near 10⁶, so in
// single precision the two back ends, which round differently, start the
// second step from velocities a few ulps apart. The free velocity must not
// turn those ulps into visible differences (a round trip through H and its
// inverse did, leaving the positions ~8·10⁻⁴ apart); what is left is the
// rounding of the mass matrix itself, below 10⁻⁴ here.
TEST(SolverBackendsStep, DenseAndSparsePgsStepAnIslandOfLimitsAndFrictionAlike) {
  expect_backends_agree(SolverKind::PGS, 2e-4);
}

// The kind is typed, but one cast from an unchecked number picks no solver:
// the step refuses it where the options enter the solve.
TEST(SolverBackendsStep, AKindOutsideTheEnumIsFatal) {
  model::Options o;
  o.solver_kind = static_cast<SolverKind>(7);
  AnySet m = kavelune::testing::make_step_model(limited_friction_chain(), o);
  AnySet w = model::new_world_data(m);
  EXPECT_EQ(kavel_utils::testing::fatal_text([&] { kavelune::step_world(m, w); }),
            "unknown solver kind 7");
}

}  // namespace

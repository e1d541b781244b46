// The planning collision checker on the arm and wall scene: candidate pairs
// against a brute-force oracle, state and motion checks, and every error
// text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "kavelune-broadphase/model.h"
#include "kavelune-ik/solvers.h"
#include "kavelune-ik/testing/arm_fixture.h"
#include "kavelune/testing/kvx_scenes.h"
#include "motion-planner/collision_checker.h"

namespace {

using namespace motion_planner;
using kavelune_ik::testing::ArmFixture;
namespace kb = kavelune_broadphase;
namespace km = kavelune_core::model;

struct Checker {
  ArmFixture f;
  SceneSnapshot snap;
  CollisionChecker checker;
  JointStateSpace space;

  explicit Checker(const kavelune::testing::ArmSceneOptions& o)
      : f(kavelune::testing::kvx_arm_json(o)),
        snap(SceneSnapshot::from_world(f.model, f.world)),
        checker(f.model, f.chain),
        space(JointStateSpace::from_chain(f.model.get<km::LowPhyScene>(), f.chain)) {}
  PlanningContext ctx() const { return *PlanningContext::bind(f.model, f.chain, snap); }
};

// Every pair with a collider in scope, on two nodes, whose boxes overlap
// strictly and which every filter lets through.
std::vector<OrderedPair> oracle(const Checker& k, const CollisionState& st) {
  const auto& bp = k.f.model.get<kb::BroadPhaseModel>();
  const auto& cols = bp.topology.colliders;
  const auto& boxes = st.workspace.collider_world_aabbs;
  const auto& set = k.checker.broad_phase().filter().pair_filter;
  const auto& scope = k.checker.scope_colliders();
  std::vector<OrderedPair> out;
  for (std::size_t a = 0; a < cols.size(); ++a) {
    for (std::size_t b = a + 1; b < cols.size(); ++b) {
      const bool in_scope =
          std::count(scope.begin(), scope.end(), a) || std::count(scope.begin(), scope.end(), b);
      if (!in_scope || cols[a].node == cols[b].node) continue;
      if (!boxes[a].bounded || !boxes[b].bounded || !kb::overlaps(boxes[a].box, boxes[b].box)) {
        continue;
      }
      if (!set.test(cols, a, b)) continue;
      const OrderedPair p = OrderedPair::make(a, b);
      if (k.checker.ignore_pairs().contains(p)) continue;
      out.push_back(p);
    }
  }
  return out;
}

TEST(CollisionChecker, CandidatePairsEqualTheBruteForceOracle) {
  Checker k({.wall = true, .filters = true});
  CollisionState st(k.ctx());
  std::mt19937 rng(5);
  std::size_t total = 0, colliding = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto q = k.f.random_configuration(rng);
    const auto r = k.checker.check_state(k.ctx(), st, q);
    ASSERT_TRUE(r);
    auto got = st.workspace.pairs;
    auto want = oracle(k, st);
    std::sort(got.begin(), got.end(), kb::OrderedPairLess{});
    std::sort(want.begin(), want.end(), kb::OrderedPairLess{});
    ASSERT_EQ(got, want) << "configuration " << i;
    EXPECT_EQ(r->num_pairs_tested, got.size());
    total += got.size();
    colliding += !r->collision_free;
  }
  EXPECT_GT(total, 1000u);  // the oracle saw real work
  EXPECT_GT(colliding, 10u);
  EXPECT_LT(colliding, 990u);
}

TEST(CollisionChecker, StatesAndMotionsAgainstTheWall) {
  Checker k({.wall = true});
  const PlanningContext ctx = k.ctx();
  CollisionState st(ctx);
  // Reaching forward on either side of the wall, then the swing between.
  const std::vector<Real> left = {-0.8f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
  const std::vector<Real> right = {0.8f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
  const auto a = k.checker.check_state(ctx, st, left);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->collision_free);
  const auto m = k.checker.check_motion(ctx, st, left, right, 0.05f, k.space);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->collision_free);
  ASSERT_TRUE(m->collision_fraction);
  EXPECT_GT(*m->collision_fraction, 0.2f);
  EXPECT_LT(*m->collision_fraction, 0.8f);
  ASSERT_TRUE(m->first_collision);
  // The same state gives the same answer whatever was checked in between.
  const auto mid = std::vector<Real>{0, 0.9f, 0, 1.2f, 0, 0.6f, 0};
  const auto m1 = k.checker.check_state(ctx, st, mid);
  k.checker.check_state(ctx, st, left);
  const auto m2 = k.checker.check_state(ctx, st, mid);
  EXPECT_FALSE(m1->collision_free);
  EXPECT_EQ(m1->num_contacts, m2->num_contacts);
  EXPECT_EQ(m1->first_collision, m2->first_collision);
  // A motion from a state to itself checks both ends.
  const auto same = k.checker.check_motion(ctx, st, left, left, 0.05f, k.space);
  EXPECT_EQ(same->states_checked, 2u);
  // A colliding start is found at fraction 0.
  const auto from_mid = k.checker.check_motion(ctx, st, mid, left, 0.05f, k.space);
  EXPECT_EQ(from_mid->states_checked, 1u);
  EXPECT_EQ(*from_mid->collision_fraction, 0.0f);
  // The end effector pose is the chain's tip in the world.
  k.f.set_positions(left);
  const auto pose = k.checker.end_effector_pose(ctx, st, left);
  const auto tip = k.f.chain.tip_pose(k.f.model, k.f.world);
  EXPECT_LE((pose->t - tip.t).norm(), 1e-6f);
  EXPECT_TRUE(k.checker.chain_base_pose(ctx, st).R.isIdentity());
}

TEST(CollisionChecker, EveryErrorText) {
  Checker k({.wall = true});
  const PlanningContext ctx = k.ctx();
  CollisionState st(ctx);
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  const std::vector<Real> ok(7, 0.1f), six(6, 0.1f);
  std::vector<Real> bad = ok;
  bad[2] = nan;
  bad[4] = inf;

  // A second model: its own uid, and a world of another size.
  ArmFixture other;
  const kavelune_core::AnySet pend =
      kavelune_ik::testing::compile_scene(kavelune::testing::kvx_pendulum_json());
  const kavelune_core::AnySet pend_world = km::new_world_data(pend);
  const SceneSnapshot small = SceneSnapshot::from_world(pend, pend_world);
  const SceneSnapshot second = SceneSnapshot::from_world(k.f.model, k.f.world);
  EXPECT_GT(second.id, k.snap.id);
  const PlanningContext ctx2 = *PlanningContext::bind(k.f.model, k.f.chain, second);

  auto text = [](const auto& r) { return r ? std::string("ok") : r.error().to_string(); };
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {text(PlanningContext::bind(k.f.model, other.chain, k.snap)),
       "link chain belongs to a different model"},
      {text(PlanningContext::bind(k.f.model, k.f.chain, small)),
       "snapshot dof position length mismatch: expected 7, got 1"},
      {text(k.checker.check_state(ctx, st, six)),
       "chain dof position length mismatch: expected 7, got 6"},
      {text(k.checker.check_state(ctx, st, bad)),
       "chain dof position at index 2 is not finite: NaN"},
      {text(k.checker.check_motion(ctx, st, ok, six, 0.05f, k.space)),
       "chain dof position length mismatch: expected 7, got 6"},
      {text(k.checker.check_motion(ctx, st, ok, ok, 0.0f, k.space)),
       "motion resolution must be finite and positive: 0"},
      {text(k.checker.check_motion(ctx, st, ok, ok, -1.0f, k.space)),
       "motion resolution must be finite and positive: -1"},
      {text(k.checker.check_motion(ctx, st, ok, ok, nan, k.space)),
       "motion resolution must be finite and positive: NaN"},
      {text(k.checker.check_motion(ctx, st, ok, ok, inf, k.space)),
       "motion resolution must be finite and positive: inf"},
      {text(k.checker.check_state(ctx2, st, ok)),
       "collision state belongs to a different model shape"},
      {text(k.checker.check_binding(ctx2, st)),
       "collision state belongs to a different model shape"},
      {text(k.checker.set_excluded_bodies(k.f.model, {"link1", "nope"})),
       "unknown body name for collision exclusion: nope"},
      {text(k.checker.attach_body(k.f.model, "link1", "missing", {}, {0, 0, 0, 1}, {0, 0, 0})),
       "unknown body name for collision exclusion: missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // The state is still usable after an error.
  EXPECT_TRUE(k.checker.check_state(ctx, st, ok));
}

}  // namespace

namespace {

TEST(CollisionChecker, ExcludedAndAttachedBodies) {
  Checker k({.wall = true, .payload = true});
  const PlanningContext ctx = k.ctx();
  CollisionState st(ctx);
  auto free_at = [&](const std::vector<Real>& q) {
    return k.checker.check_state(ctx, st, q)->collision_free;
  };

  // The tool pressed onto the payload's top face.
  auto& pool = kavel_utils::object_pool_slot();
  const kavelune_ik::IkChain ik = k.f.ik();
  const auto frames = kavelune_ik::solver_frames(ik, k.f.world);
  const kavelune_ik::IkTarget on_top{std::nullopt, kavelune_ik::Vec3(0.6f, -0.35f, 0.09f)};
  const std::vector<Real> start = {-0.5f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
  const auto sol = kavelune_ik::DlsSolver{}.solve(ik, start, frames, on_top, pool);
  ASSERT_LE(sol.residual, 1e-3f);
  const std::vector<Real> touch(sol.positions->begin(), sol.positions->end());
  EXPECT_FALSE(free_at(touch));
  ASSERT_TRUE(k.checker.set_excluded_bodies(k.f.model, {"payload"}));
  EXPECT_TRUE(free_at(touch));
  // A failed call keeps the exclusions; clearing drops them.
  EXPECT_FALSE(k.checker.set_excluded_bodies(k.f.model, {"payload", "nope"}));
  EXPECT_TRUE(free_at(touch));
  k.checker.clear_excluded_bodies(k.f.model);
  EXPECT_FALSE(free_at(touch));

  // Carried 0.5 m out from the base at 0.45 m, the payload swings with the
  // base joint into the wall while the arm stands straight up.
  const std::vector<Real> up(7, 0);
  const std::vector<Real> up_turned = {-1.2f, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(free_at(up));
  ASSERT_TRUE(
      k.checker.attach_body(k.f.model, "payload", "link1", {}, {0, 0, 0, 1}, {0.5f, 0, 0.3f}));
  EXPECT_FALSE(free_at(up));
  EXPECT_TRUE(free_at(up_turned));
  k.checker.detach_body(k.f.model);
  EXPECT_TRUE(free_at(up));

  const auto mocap =
      k.checker.attach_body(k.f.model, "marker", "link1", {}, {0, 0, 0, 1}, {0, 0, 0});
  ASSERT_FALSE(mocap);
  EXPECT_EQ(
      mocap.error().to_string(),
      "unknown body name for collision exclusion: \"marker\" (mocap bodies cannot be attached)");
}

}  // namespace

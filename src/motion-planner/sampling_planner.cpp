#include "motion-planner/sampling_planner.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "motion-planner/trajectory.h"

namespace motion_planner {

namespace {

struct Tree {
  std::vector<RrtNode>& nodes;
  std::size_t& size;

  void clear() { size = 0; }
  std::size_t add(std::span<const Real> q, std::size_t parent) {
    if (size < nodes.size()) {
      nodes[size].q.assign(q.begin(), q.end());
      nodes[size].parent = parent;
    } else {
      nodes.push_back({std::vector<Real>(q.begin(), q.end()), parent});
    }
    return size++;
  }
  // Linear scan; strictly smaller wins, so ties go to the lowest index and
  // NaN distances never win.
  std::size_t nearest(const JointStateSpace& space, std::span<const Real> q) const {
    Real best = 3.4028235e38f;
    std::size_t at = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const Real d = space.distance(q, nodes[i].q);
      if (d < best) {
        best = d;
        at = i;
      }
    }
    return at;
  }
  std::vector<std::vector<Real>> trace_to_root(std::size_t i) const {
    std::vector<std::vector<Real>> out;
    while (true) {
      out.push_back(nodes[i].q);
      if (i == 0) break;
      i = nodes[i].parent;
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
};

JointPath connect_tree_paths(const Tree& a, std::size_t ia, const Tree& b, std::size_t ib,
                             bool a_is_start) {
  auto la = a.trace_to_root(ia);
  auto lb = b.trace_to_root(ib);
  auto& first = a_is_start ? la : lb;
  auto& second = a_is_start ? lb : la;
  std::reverse(second.begin(), second.end());
  if (!first.empty() && !second.empty() && first.back().size() == second.front().size() &&
      std::equal(first.back().begin(), first.back().end(), second.front().begin())) {
    first.pop_back();
  }
  first.insert(first.end(), std::make_move_iterator(second.begin()),
               std::make_move_iterator(second.end()));
  return JointPath::from_waypoints(first);
}

}  // namespace

CheckResult<std::optional<JointPath>> rrt_connect(
    const SamplingPlannerSettings& s, const PlanningContext& ctx, std::span<const Real> start,
    std::span<const Real> goal, const JointStateSpace& space, const CollisionChecker& checker,
    CollisionState& state) {
  using Out = std::optional<JointPath>;
  if (auto r = checker.check_binding(ctx, state); !r) return std::unexpected(r.error());
  if (ctx.chain.dof_pos_indices.size() != space.dof_count()) {
    return std::unexpected(CollisionCheckError::state_mismatch());
  }
  auto free_state = [&](std::span<const Real> q) -> CheckResult<bool> {
    auto r = checker.check_state(ctx, state, q);
    if (!r) return std::unexpected(r.error());
    return r->collision_free;
  };
  auto free_motion = [&](std::span<const Real> a, std::span<const Real> b) -> CheckResult<bool> {
    auto r = checker.check_motion(ctx, state, a, b, s.motion_resolution, space);
    if (!r) return std::unexpected(r.error());
    return r->collision_free;
  };
  for (auto q : {start, goal}) {
    auto f = free_state(q);
    if (!f) return std::unexpected(f.error());
    if (!*f) return Out{};
  }
  {
    auto f = free_motion(start, goal);
    if (!f) return std::unexpected(f.error());
    if (*f) {
      return Out{JointPath::from_waypoints({std::vector<Real>(start.begin(), start.end()),
                                            std::vector<Real>(goal.begin(), goal.end())})};
    }
  }
  Tree ta{state.tree_a, state.tree_a_size}, tb{state.tree_b, state.tree_b_size};
  ta.clear();
  tb.clear();
  ta.add(start, 0);
  tb.add(goal, 0);
  bool a_is_start = true;
  state.rng = PlannerRng::seed_from(s.seed);
  if (s.max_iterations == 0) return Out{};
  const std::size_t n = space.dof_count();
  state.sample.resize(n);
  state.extended.resize(n);
  state.next.resize(n);
  std::vector<Real> nearest_q(n), from_q(n);
  for (std::uint64_t iter = 1;; ++iter) {
    // Tree A is always `ta`: the two swap contents after every iteration.
    std::span<const Real> target;
    const Real u = state.rng.next_unit_f32();
    if (s.goal_bias > u) {
      target =
          a_is_start ? std::span<const Real>(tb.nodes[0].q) : std::span<const Real>(ta.nodes[0].q);
    } else {
      space.sample_uniform(state.rng, state.sample);
      target = state.sample;
    }
    const std::size_t near = ta.nearest(space, target);
    nearest_q = ta.nodes[near].q;
    const Real d = space.distance(nearest_q, target);
    if (s.step_size >= d) {
      std::copy(target.begin(), target.begin() + std::ptrdiff_t(n), state.extended.begin());
    } else {
      space.interpolate(nearest_q, target, s.step_size / d, state.extended);
    }
    space.enforce_bounds(state.extended);
    auto moved = free_motion(nearest_q, state.extended);
    if (!moved) return std::unexpected(moved.error());
    if (*moved) {
      const std::size_t ia = ta.add(state.extended, near);
      std::size_t ib = tb.nearest(space, state.extended);
      const std::uint64_t steps =
          saturating_u64(std::ceil(space.distance(state.extended, tb.nodes[ib].q) / s.step_size));
      const std::uint64_t rounds = steps + 1;  // modulo 2^64: a saturated count runs none
      for (std::uint64_t r = 0; r < rounds; ++r) {
        const Real dist = space.distance(state.extended, tb.nodes[ib].q);
        if (dist < Real(0.01) * s.step_size) {
          return Out{connect_tree_paths(ta, ia, tb, ib, a_is_start)};
        }
        from_q = tb.nodes[ib].q;
        if (s.step_size >= dist) {
          std::copy(state.extended.begin(), state.extended.end(), state.next.begin());
        } else {
          space.interpolate(from_q, state.extended, s.step_size / dist, state.next);
        }
        space.enforce_bounds(state.next);
        auto ok = free_motion(from_q, state.next);
        if (!ok) return std::unexpected(ok.error());
        if (!*ok) break;
        ib = tb.add(state.next, ib);
      }
    }
    std::swap(state.tree_a, state.tree_b);
    std::swap(state.tree_a_size, state.tree_b_size);
    a_is_start = !a_is_start;
    if (iter == s.max_iterations) return Out{};
  }
}

CheckResult<void> simplify_path(const SimplifierSettings& s, const PlanningContext& ctx,
                                JointPath& path, const JointStateSpace& space,
                                const CollisionChecker& checker, CollisionState& state) {
  if (auto r = checker.check_binding(ctx, state); !r) return std::unexpected(r.error());
  if (ctx.chain.dof_pos_indices.size() != space.dof_count()) {
    return std::unexpected(CollisionCheckError::state_mismatch());
  }
  if (path.dim == 0 || path.waypoint_count() <= 2) return {};
  PlannerRng rng = PlannerRng::seed_from(s.seed);
  for (std::uint64_t it = 0; it < s.max_iterations && path.waypoint_count() > 2; ++it) {
    const std::size_t n = path.waypoint_count();
    const std::size_t i = rng.uniform_index(0, n - 2);
    const std::size_t j = rng.uniform_index(i + 2, n);
    auto r = checker.check_motion(ctx, state, path.waypoint(i), path.waypoint(j),
                                  s.motion_resolution, space);
    if (!r) return std::unexpected(r.error());
    if (r->collision_free) path.remove_waypoints(i + 1, j);
  }
  return {};
}

}  // namespace motion_planner

#include "kavelune-sensors/lidar.h"

#include <cmath>
#include <exception>

#include "brevant-parallel/fork_join.h"
#include "kavel-utils/fatal.h"
#include "kavelune-broadphase/workspace.h"
#include "kavelune-core/model/options.h"
#include "kavelune-raycast/raycast.h"
#include "kavelune-sensors/stages.h"

namespace kavelune_sensors {

namespace kr = kavelune_raycast;
using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {
constexpr std::uint64_t kChunk = 1024;

// Truncation toward zero; negative and NaN give 0, huge values saturate.
std::uint64_t to_count(Real x) {
  if (!(x > 0)) return 0;
  if (x >= Real(1.8446743e19)) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(x);
}
// Columns swept after `t` seconds of a scan of C columns over P seconds.
// The time is a float sum of steps, so an exact column boundary can come out
// a hair short; a thousandth of a column of slack keeps a step from losing
// a column to truncation (which would leave it out of the published scan).
std::uint64_t swept_columns(Real t, Real Cf, Real P) {
  return to_count(t * (Cf / P) + Real(1e-3));
}
}  // namespace

Real beam_sample(Real lo, Real hi, std::uint64_t n, std::uint64_t k) {
  if (n == 1) return (lo + hi) * Real(0.5);
  const Real d = std::abs(hi - lo) >= 360 ? Real(n) : Real(n - 1);
  return lo + (hi - lo) * (Real(k) / d);
}

Vec3 beam_direction(Real a, Real e) {
  const Real f = Real(0.017453292);
  const Real ar = a * f, er = e * f;
  return Vec3(std::cos(er) * std::sin(ar), std::sin(er), std::cos(er) * std::cos(ar)).normalized();
}

std::uint64_t beams_per_step(const RaycastLowSensor& s, Real dt) {
  if (!s.hz) return s.beam_count();
  if (!(*s.hz > 0)) return 0;
  const Real C = Real(s.beams.columns);
  return s.beams.beams_per_column * to_count(std::ceil((C / (1 / *s.hz)) * dt));
}

WorkPlan build_work_plan(std::span<const std::uint64_t> beams, Real dt) {
  WorkPlan p;
  std::uint64_t fill = 0, job_start = 0;
  for (std::size_t i = 0; i < beams.size(); ++i) {
    for (std::uint64_t b = 0; b < beams[i];) {
      if (fill == kChunk) {
        p.jobs.push_back({job_start, p.chunks.size()});
        job_start = p.chunks.size();
        fill = 0;
      }
      const std::uint64_t len = std::min(kChunk - fill, beams[i] - b);
      p.chunks.push_back({b, b + len, i});
      b += len;
      fill += len;
    }
  }
  if (p.chunks.size() > job_start) p.jobs.push_back({job_start, p.chunks.size()});
  p.timestep = dt;
  return p;
}

void RaycastSensorBatch::set_timestep(Real dt) {
  std::vector<std::uint64_t> beams;
  for (const RaycastLowSensor& s : sensors) {
    if (s.hz) {
      if (!std::isfinite(*s.hz) || !(*s.hz > 0)) {
        fatal("raycast sensor hz must be finite and greater than zero");
      }
      if (dt > 1 / *s.hz) {
        fatal("raycast sensor scan period must be greater than or equal to the physics timestep");
      }
    }
    beams.push_back(beams_per_step(s, dt));
  }
  plan = build_work_plan(beams, dt);
}

namespace {
// Columns a scanning sensor keeps besides one scan: the steps of a period
// plus one, at most C + 1.
std::uint64_t window_columns(const RaycastLowSensor& s, Real dt) {
  const Real C = Real(s.beams.columns), P = 1 / *s.hz;
  const std::uint64_t steps = P > 0 ? to_count(std::ceil((C * dt) / P)) : s.beams.columns;
  return std::min(s.beams.columns + 1, steps + 1);
}
}  // namespace

LidarScanState create_lidar_scan_state(const RaycastSensorBatch& batch, Real dt) {
  LidarScanState st;
  st.scans.resize(batch.sensors.size());
  st.layouts.resize(batch.sensors.size());
  for (std::size_t i = 0; i < batch.sensors.size(); ++i) {
    const RaycastLowSensor& s = batch.sensors[i];
    if (!s.hz) continue;
    const std::size_t n = 3 * s.beam_count();
    const std::size_t start = st.accumulation.size();
    LidarScanState::Layout l{start, start + n, start + n,
                             start + n + 3 * s.beams.beams_per_column * window_columns(s, dt)};
    st.accumulation.resize(l.window_end, Real(0));  // a miss reports (0, 0, 0)
    st.layouts[i] = l;
  }
  return st;
}

namespace {

// Casts beams [b0, b1) of sensor s into out, three values per beam.
void cast_beams(const kr::RaycastContext& rc, const RaycastLowSensor& s, const WorldPose& pose,
                std::uint64_t b0, std::uint64_t b1, std::span<Real> out) {
  for (std::uint64_t b = b0; b < b1; ++b) {
    const Vec3 d = (pose.R * s.beams.directions[b]).normalized();
    const kr::RayQuery q{pose.p.cast<float>(), d.cast<float>(), float(s.cutoff), false};
    const auto hit = s.excluded.empty() ? kr::raycast_closest(rc, q)
                                        : kr::raycast_closest_excluding(rc, q, s.excluded);
    const Vec3 p = hit ? Vec3(pose.p + d * Real(hit->distance)) : Vec3::Zero();
    const std::size_t at = 3 * (b - b0);
    if (at + 3 > out.size()) fatal("lidar output past its range");
    out[at] = p.x();
    out[at + 1] = p.y();
    out[at + 2] = p.z();
  }
}

const LidarScanState::Layout& layout_of(const LidarScanState& st, std::size_t i) {
  check_index(i, st.layouts.size(), "lidar layouts");
  if (!st.layouts[i]) fatal("hz sensor must have accumulating layout");
  return *st.layouts[i];
}

// Casts one chunk of the plan into its final place.
struct ChunkCaster {
  const kr::RaycastContext& rc;
  const RaycastSensorBatch& batch;
  const SensorFrameKinematics& fk;
  LidarScanState& scan;
  std::span<Real> out;
  Real dt;

  void operator()(const WorkPlan::Chunk& c) const {
    check_index(c.sensor, batch.sensors.size(), "lidar sensors");
    const RaycastLowSensor& s = batch.sensors[c.sensor];
    check_index(s.frame, fk.poses.size(), "sensor frame poses");
    const WorldPose& pose = fk.poses[s.frame];
    if (!s.hz) {
      const std::size_t r0 = batch.output_range(c.sensor).first;
      cast_beams(rc, s, pose, c.first, c.end, out.subspan(r0 + 3 * c.first, 3 * (c.end - c.first)));
      return;
    }
    // The step's beams of a scanning sensor: first the columns [u, w) of the
    // current scan, then E columns of the next one into the window.
    const LidarScanState::Layout& l = layout_of(scan, c.sensor);
    check_index(c.sensor, scan.scans.size(), "lidar scan states");
    const std::uint64_t C = s.beams.columns, W = s.beams.beams_per_column;
    const Real P = 1 / *s.hz, Cf = Real(C);
    const Real t0 = scan.scans[c.sensor].time, t1 = t0 + dt;
    const std::uint64_t u = std::min(C, swept_columns(t0, Cf, P));
    const std::uint64_t w = t1 + Real(1e-6) >= P ? C : std::min(C, swept_columns(t1, Cf, P));
    const std::uint64_t A = w > u ? (w - u) * W : 0;
    const Real over = std::max(t1 - P, Real(0));
    const std::uint64_t E = over > Real(1e-6) ? std::min(C, swept_columns(over, Cf, P)) : 0;
    std::span<Real> acc(scan.accumulation);
    if (c.first < std::min(A, c.end)) {
      const std::uint64_t b0 = u * W + c.first, b1 = u * W + std::min(A, c.end);
      if (l.main_start + 3 * b1 > l.main_end) fatal("mid > len");
      cast_beams(rc, s, pose, b0, b1, acc.subspan(l.main_start + 3 * b0, 3 * (b1 - b0)));
    }
    const std::uint64_t n0 = std::max(c.first, A), n1 = std::min(c.end, A + E * W);
    if (n0 < n1) {
      const std::uint64_t b0 = n0 - A, b1 = n1 - A;
      if (l.window_start + 3 * b1 > l.window_end) fatal("mid > len");
      cast_beams(rc, s, pose, b0, b1, acc.subspan(l.window_start + 3 * b0, 3 * (b1 - b0)));
    }
  }
};

// Jobs [j0, j1) with split budget B: halves run as a fork-join pair while
// both the budget and the job count allow it; a leaf casts its chunks in
// order. The first error in job order is returned.
std::exception_ptr run_jobs(const ChunkCaster& cast, const WorkPlan& plan, std::size_t j0,
                            std::size_t j1, std::size_t budget) {
  const std::size_t n = j1 - j0;
  if (budget >= 2 && n >= 2) {
    const std::size_t h = budget / 2;
    const std::size_t mid = j0 + n * h / budget;
    std::exception_ptr a, b;
    const std::exception_ptr e =
        brevant_parallel::join_pair([&] { a = run_jobs(cast, plan, j0, mid, h); },
                                    [&] { b = run_jobs(cast, plan, mid, j1, budget - h); });
    return a ? a : (b ? b : e);
  }
  try {
    for (std::size_t j = j0; j < j1; ++j) {
      for (std::uint64_t c = plan.jobs[j].first; c < plan.jobs[j].end; ++c) cast(plan.chunks[c]);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

void UpdateRaycastSensorStage::run(kavelune_core::RunContext& ctx) const {
  const auto& sm = ctx.model.get<SensorModel>();
  const RaycastSensorBatch* batch = nullptr;
  std::size_t bi = 0;
  for (; bi < sm.batches.size(); ++bi) {
    batch = dynamic_cast<const RaycastSensorBatch*>(sm.batches[bi].get());
    if (batch) break;
  }
  if (batch == nullptr || batch->sensors.empty()) return;
  const Real dt = ctx.model.get<kavelune_core::model::Options>().timestep;
  for (const RaycastLowSensor& s : batch->sensors) {
    if (s.hz && std::abs(dt - batch->plan.timestep) > Real(1.1920929e-7)) {
      fatal(
          "model timestep cannot change after building a model with an in-frame-spreading "
          "lidar (built with {}, current {})",
          batch->plan.timestep, dt);
    }
  }
  kavelune_core::Detached<SensorData> data(ctx.data);
  kavelune_core::Detached<LidarScanState> scan(ctx.data);
  const auto& fk = ctx.workspace.get<SensorFrameKinematics>();
  const auto& ws = ctx.workspace.get<kavelune_broadphase::BroadPhaseWorkspace>();
  // Every beam of the step casts against the same boxes: a tree over them
  // once per step, kept in the step workspace for its storage.
  auto& tree = ctx.workspace.get_or_insert_with<kr::RayBoxTree>([] { return kr::RayBoxTree{}; });
  tree.build(ws.collider_world_aabbs);
  const kr::RaycastContext rc{ctx.model, ctx.data, ws, &tree};
  check_index(bi, sm.batch_offsets.size(), "sensor batch offsets");
  const std::size_t block = sm.batch_offsets[bi];
  if (block + batch->output_len() > data->values.size()) fatal("lidar block past SensorData");
  const std::span<Real> out = std::span<Real>(data->values).subspan(block, batch->output_len());

  // Cast every chunk of the plan; chunks write disjoint ranges, so the jobs
  // run in parallel on the shared pool, split by recursive halving.
  const ChunkCaster caster{rc, *batch, fk, *scan, out, dt};
  if (!batch->plan.jobs.empty()) {
    auto& pool = brevant_parallel::shared_thread_pool();
    std::exception_ptr error;
    const std::size_t jobs = batch->plan.jobs.size();
    if (jobs < 2 || pool.num_threads() < 2) {
      // One job: no hand-off to the pool, the caller casts it.
      error = run_jobs(caster, batch->plan, 0, jobs, 1);
    } else {
      pool.run([&] { error = run_jobs(caster, batch->plan, 0, jobs, pool.num_threads()); });
    }
    if (error) std::rethrow_exception(error);
  }

  // Publish every scanning sensor whose period has elapsed.
  for (std::size_t i = 0; i < batch->sensors.size(); ++i) {
    const RaycastLowSensor& s = batch->sensors[i];
    if (!s.hz) continue;
    const auto [r0, r1] = batch->output_range(i);
    const LidarScanState::Layout& l = layout_of(*scan, i);
    LidarScanState::Scan& st = scan->scans[i];
    const std::uint64_t C = s.beams.columns, W = s.beams.beams_per_column;
    const Real P = 1 / *s.hz, Cf = Real(C);
    const Real t1 = st.time + dt;
    if (P > t1 + Real(1e-6)) {
      st.time = t1;
      continue;
    }
    std::span<Real> acc(scan->accumulation);
    if (l.main_end - l.main_start != r1 - r0) fatal("lidar scan length differs from its range");
    std::copy(acc.begin() + l.main_start, acc.begin() + l.main_end, out.begin() + r0);
    ++st.counter;
    st.completed = true;
    const Real over = std::max(t1 - P, Real(0));
    if (over > Real(1e-6)) {
      // The start of the next scan, cast into the window, moves to the front.
      const std::size_t n = 3 * W * std::min(C, swept_columns(over, Cf, P));
      if (l.window_start + n > acc.size()) fatal("mid > len");
      std::copy_n(acc.begin() + l.window_start, n, acc.begin() + l.main_start);
    }
    st.time = over;
  }
}

}  // namespace kavelune_sensors

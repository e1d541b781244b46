#pragma once
// The one pair-task routine every typed list runs through.
//
// A task walks its list in groups of four records (the last group may hold
// one to three; its other lanes carry the neutral record), runs the list's
// tester once per group into a four-lane manifold, turns the lanes of pairs
// stored in the opposite order back to the caller's order, and hands every
// live pair's manifold to PairResults::add_convex in list order, also when it
// holds no contact (a concave pair counts its reported parts).
//
// What differs per list is a row of the task table: a TaskRow<L>
// specialisation giving the tester and the number of contact slots it
// produces. A list without a row is filed but not tested. Adding a tester is
// one PHYS_COLLISION_TASK_ROW line (see task_table.h).
//
// Testers are written per pair (one lane) where the lanes are independent;
// lane_tester<> turns such a function into a four-lane tester. A tester that
// needs the whole group (a group-wide limit) takes PairGroupInputs directly.

#include <algorithm>
#include <array>
#include <span>

#include "collision/phys-collision/manifold.h"
#include "collision/phys-collision/pair_lists.h"
#include "collision/phys-collision/pair_results.h"

#include "collision/phys-geom/shape_container.h"

namespace phys_collision {

using phys_geom::ShapeContainer;

// What a task hands its tester for one group of up to four pairs.
template <class Rec>
struct PairGroupInputs {
  std::array<Rec, 4> lanes{};  // lanes at or past lane_count hold Rec::neutral()
  int lane_count = 0;
  const ShapeContainer* container = nullptr;
};

// One pair's contacts as a per-lane tester writes them.
struct LaneContacts {
  std::array<Vec3f, 4> point{};
  std::array<float, 4> depth{};
  std::array<std::uint32_t, 4> feature_id{};
  std::array<bool, 4> valid{};
  std::array<bool, 4> written{};
  Vec3f normal = Vec3f(1.0f, 0.0f, 0.0f);

  void set(int slot, const Vec3f& p, float d, std::uint32_t id, bool v) {
    point[slot] = p;
    depth[slot] = d;
    feature_id[slot] = id;
    valid[slot] = v;
    written[slot] = true;
  }
};

template <class Rec>
using LaneFn = void (*)(const Rec&, const ShapeContainer*, LaneContacts&);

// Runs a per-pair tester on every live lane and writes the slots it produced.
template <class Rec, LaneFn<Rec> Fn>
void lane_tester(const PairGroupInputs<Rec>& in, ContactManifoldWide& out) {
  for (int lane = 0; lane < in.lane_count; ++lane) {
    LaneContacts c;
    Fn(in.lanes[lane], in.container, c);
    for (int s = 0; s < 4; ++s) {
      if (c.written[s])
        out.set_contact(s, lane, c.point[s], c.depth[s], c.feature_id[s], c.valid[s]);
    }
    out.set_normal(lane, c.normal);
  }
}

// The primary row: a list without a tester.
template <PairList L>
struct TaskRow {
  static constexpr bool kHasTask = false;
};

// point_s += depth_s * n - t, then n and t negated, for every lane whose
// record is swapped and every slot the task reads.
template <class Rec>
void swap_back_lanes(const PairGroupInputs<Rec>& in, int slots, ContactManifoldWide& m,
                     std::array<Vec3f, 4>& translation) {
  for (int lane = 0; lane < 4; ++lane) {
    if (in.lanes[lane].swapped == 0) continue;
    const Vec3f n = m.lane_normal(lane);
    const Vec3f t = translation[lane];
    for (int s = 0; s < slots; ++s) {
      m.set_point(s, lane, m.point(s, lane) + n * m.depth[s][lane] - t);
    }
    m.set_normal(lane, -n);
    translation[lane] = -t;
  }
}

template <PairList L>
void run_pair_task(std::span<const ListRecord<L>> records, PairResults& results, ManifoldSink& sink,
                   const ShapeContainer* container) {
  using Rec = ListRecord<L>;
  using Row = TaskRow<L>;
  static_assert(Row::kSlots >= 1 && Row::kSlots <= 4);
  if (records.empty()) return;

  PairGroupInputs<Rec> group;
  group.container = container;
  ContactManifoldWide wide;
  ContactManifold manifold;
  std::array<Vec3f, 4> translation;

  for (std::size_t start = 0; start < records.size(); start += 4) {
    const int live = static_cast<int>(std::min<std::size_t>(4, records.size() - start));
    for (int lane = 0; lane < 4; ++lane) {
      group.lanes[lane] = lane < live ? records[start + lane] : Rec::neutral();
      translation[lane] = group.lanes[lane].translation;
    }
    group.lane_count = live;

    // Every tester writes only the slots it produces; clearing the presence
    // words before each call keeps a previous group's contacts from leaking.
    wide.clear_valid();
    Row::test(group, wide);
    if constexpr (Rec::kHasSwapped) swap_back_lanes(group, Row::kSlots, wide, translation);

    for (int lane = 0; lane < live; ++lane) {
      manifold.clear();
      for (int s = 0; s < Row::kSlots; ++s) {
        if (wide.present(s, lane)) {
          manifold.push(wide.point(s, lane), wide.depth[s][lane], wide.feature_id[s][lane]);
        }
      }
      if (manifold.count > 0) {
        manifold.translation = translation[lane];
        manifold.normal = wide.lane_normal(lane);
      }
      results.add_convex(group.lanes[lane].handle, manifold, sink);
    }
  }
}

}  // namespace phys_collision

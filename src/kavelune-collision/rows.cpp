#include "kavelune-collision/rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/force_desc.h"
#include "kavelune-core/constraint/jacobian.h"

namespace kavelune_collision {

using kavel_utils::check_index;
using kavel_utils::fatal;
using kavelune_core::JacobianEntry;
using kavelune_core::UnilateralRowInfo;
namespace km = kavelune_core::model;

namespace {

constexpr Real kInf = std::numeric_limits<Real>::infinity();

// Appends (dof, ω · a + v · l) for every dof of the chain, root first.
void add_side(std::vector<JacobianEntry>& out, const RowBuildContext& ctx,
              std::span<const Index> chain, const Vec3& a, const Vec3& l) {
  kavelune_core::ChainDofIter it(ctx.scene, ctx.dof_world_axes, chain);
  while (auto d = it.next()) {
    const auto& x = d->axis;
    const Real v =
        x[0] * a[0] + x[1] * a[1] + x[2] * a[2] + x[3] * l[0] + x[4] * l[1] + x[5] * l[2];
    out.push_back({d->dof, v});
  }
}

// Sums the entries of each dof (ascending dofs), so that the store's drop of
// small values applies to the sums: two sides of one articulation can cancel
// on their common ancestors.
void merge(std::vector<JacobianEntry>& e) {
  std::sort(e.begin(), e.end(),
            [](const JacobianEntry& x, const JacobianEntry& y) { return x.dof < y.dof; });
  std::size_t w = 0;
  for (std::size_t r = 0; r < e.size(); ++r) {
    if (w > 0 && e[w - 1].dof == e[r].dof) {
      e[w - 1].value += e[r].value;
    } else {
      e[w++] = e[r];
    }
  }
  e.resize(w);
}

// A tangent row of `normal_row`, one of `directions` rows of its pyramid.
UnilateralRowInfo friction_row(Index normal_row, Real mu, std::uint32_t directions, Real carry) {
  UnilateralRowInfo r;
  r.tangent_friction = kavelune_core::TangentFriction::of(normal_row, mu, directions, carry);
  r.bounciness = 0;
  r.inv_eff_mass_scale = 1;
  r.inv_eff_mass_add = Real(0.001);
  r.position_error = 0;
  r.lambda_lower_bound = -kInf;
  r.lambda_upper_bound = kInf;
  return r;
}

std::uint32_t pyramid(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 64));
}

// NaN-ignoring maximum, as the detector and the pipeline combine margins and
// gaps.
Real nan_max(Real a, Real b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The fraction of a friction row's velocity at the start of the step from
// which the Newton solver measures the row (z_t = J v' − carry · J v): the
// soft normal row's own carry of its velocity, d / (b r h + d). In the cone
// regime the normal impulse is D₀ (μ |z_t| − z₀) / (1 + μ²), so it falls to
// the weight only once the normal value z₀ has risen to μ |z_t|: with
// friction rows aiming at zero that is μ times the whole slip speed, and a
// box kicked to 2 m/s left the ground at 0.7 m/s after a normal impulse of
// 40 times its weight. Measured from the carried slip, z_t is the slip's
// change plus (1 − carry) of it, and the lift falls by that factor (the
// softness of the same contact's normal row, as a damped reference
// acceleration gives it). The projected solvers have no such coupling and
// keep aiming the rows at zero; hard contacts carry nothing.
Real slip_carry(const NormalRow& nr, Real depth, const RowBuildContext& ctx) {
  if (nr.force.force_type != kavelune_core::model::ForceType::ImpedanceSpring) return 0;
  auto error_at = [&](Real v) {
    return kavelune_core::row_params(nr.force, depth, v, ctx.timestep, 0, kInf,
                                     ctx.safty_damping_clamp)
        .position_error;
  };
  const Real carry = error_at(0) - error_at(1);
  return std::isfinite(carry) ? std::clamp(carry, Real(0), Real(1)) : Real(0);
}

Real warm(const ContactData& data, const Contact& c, std::uint64_t row) {
  const Real* w = data.warm_start.find(ContactRowKey::of(c, row));
  return w ? *w : Real(0);
}

void add_surface_velocities(std::vector<JacobianEntry>& out, const RowBuildContext& ctx, Index link,
                            Index contact, const Vec3& d) {
  const auto* range = ctx.surface_velocities.ranges.find({link, contact});
  if (range == nullptr) return;
  if (range->articulation == kNone && range->count != 0) {
    fatal("assertion failed: a surface velocity without articulation has {} records", range->count);
  }
  for (Index i = range->first; i < range->first + range->count; ++i) {
    check_index(i, ctx.surface_velocities.records.size(), "surface velocity record");
    const auto& rec = ctx.surface_velocities.records[i];
    out.push_back({rec.dof, d.dot(rec.velocity)});
  }
}

}  // namespace

void build_contact_rows(const RowBuildContext& ctx, kavelune_core::UnilateralBuffer& buffer,
                        std::vector<ContactConstraintRow>& rows) {
  rows.clear();
  auto chain_a = ctx.pool.checkout<std::vector<Index>>();
  auto chain_b = ctx.pool.checkout<std::vector<Index>>();
  auto entries = ctx.pool.checkout<std::vector<JacobianEntry>>();
  const Index base = buffer.row_count();
  const auto& contacts = ctx.data.contacts;
  const auto& p = ctx.pipeline;

  // Stores the merged entries; returns the row's index among the plug-in's.
  auto store = [&](const UnilateralRowInfo& info, Real warm_start) -> std::optional<Index> {
    merge(*entries);
    const Index index = buffer.row_count();
    if (!buffer.push_row(*entries, info, warm_start)) return std::nullopt;
    return index;
  };

  for (Index e = 0; e < ctx.data.entries.size(); ++e) {
    const ContactEntry& entry = ctx.data.entries[e];
    if (entry.contact >= contacts.size()) fatal("invalid contact index");
    const Contact& c = contacts[entry.contact];
    if (c.collider_a == c.collider_b) fatal("OrderedPair cannot have the same indices");
    km::collect_link_chain(*chain_a, ctx.scene, c.link_a);
    km::collect_link_chain(*chain_b, ctx.scene, c.link_b);
    const Vec3& n = c.normal;
    const Vec3& P = c.point;
    const Vec3 Q = P + c.depth * n;
    // The colliders' own surface points, for the sliding rows (rows.h).
    check_index(c.collider_a, ctx.scene.colliders.size(), "collider");
    check_index(c.collider_b, ctx.scene.colliders.size(), "collider");
    const auto& ca = ctx.scene.colliders[c.collider_a];
    const auto& cb = ctx.scene.colliders[c.collider_b];
    const Real margin =
        ctx.override_contact_margin ? *ctx.override_contact_margin : nan_max(ca.margin, cb.margin);
    const Real gap = nan_max(ca.gap, cb.gap);
    const Real to_a = (margin - gap) / 2;
    Vec3 surface_a = P + to_a * n, surface_b = P + (to_a + c.depth + margin - gap) * n;
    if (!surface_a.allFinite() || !surface_b.allFinite()) surface_a = P, surface_b = Q;

    // Normal row: n · (v_b(Q) − v_a(P)).
    check_index(entry.normal_row, p.normal_rows.size(), "normal row");
    const NormalRow& nr = p.normal_rows[entry.normal_row];
    const UnilateralRowInfo normal_info = kavelune_core::row_params(
        nr.force, c.depth, nr.normal_velocity, ctx.timestep, 0, kInf, ctx.safty_damping_clamp);
    const Real carry = slip_carry(nr, c.depth, ctx);
    entries->clear();
    add_side(*entries, ctx, *chain_a, n.cross(P), -n);
    add_side(*entries, ctx, *chain_b, Q.cross(n), n);
    const auto normal_index = store(normal_info, warm(ctx.data, c, 0));
    // A degenerate normal row (no dof moves the contact along n) has no
    // friction rows either: they would be boxed by an impulse that never exists.
    if (!normal_index) continue;
    rows.push_back({*normal_index - base, e, 0, ContactRowKind::Normal});

    std::uint64_t s = 1;
    if (entry.has_friction) {
      for (Index t = entry.friction_start; t < entry.friction_start + entry.friction_count;
           ++t, ++s) {
        check_index(t, p.friction_dirs.size(), "friction direction");
        const FrictionDirection& f = p.friction_dirs[t];
        const Vec3& d = f.direction;
        entries->clear();
        add_side(*entries, ctx, *chain_a, d.cross(surface_a), -d);
        add_side(*entries, ctx, *chain_b, surface_b.cross(d), d);
        add_surface_velocities(*entries, ctx, c.link_a, entry.contact, d);
        add_surface_velocities(*entries, ctx, c.link_b, entry.contact, d);
        if (auto i = store(friction_row(*normal_index, f.mu, pyramid(entry.friction_count), carry),
                           warm(ctx.data, c, s))) {
          rows.push_back({*i - base, e, s, ContactRowKind::Tangent});
        }
      }
    }
    // Torsional and rolling rows: (ω_b − ω_a) · axis, the sign of the
    // normal and sliding rows, so that a reported torque acts with + on b.
    auto angular_row = [&](const Vec3& axis, Real mu, std::uint32_t directions,
                           ContactRowKind kind) {
      entries->clear();
      add_side(*entries, ctx, *chain_a, -axis, Vec3::Zero());
      add_side(*entries, ctx, *chain_b, axis, Vec3::Zero());
      if (auto i =
              store(friction_row(*normal_index, mu, directions, carry), warm(ctx.data, c, s))) {
        rows.push_back({*i - base, e, s, kind});
      }
      ++s;
    };
    if (entry.has_torsional) {
      check_index(entry.torsional_index, p.torsional_rows.size(), "torsional row");
      const TorsionalRow& t = p.torsional_rows[entry.torsional_index];
      angular_row(t.axis, t.mu, 1, ContactRowKind::Torsion);
    }
    if (entry.has_rolling) {
      for (Index r = entry.rolling_start; r < entry.rolling_start + entry.rolling_count; ++r) {
        check_index(r, p.rolling_dirs.size(), "rolling direction");
        angular_row(p.rolling_dirs[r].direction, p.rolling_dirs[r].mu, pyramid(entry.rolling_count),
                    ContactRowKind::Rolling);
      }
    }
  }
}

}  // namespace kavelune_collision

// The SDF pair tester.

#include "collision/phys-collision/sdf_pair_tester.h"

#include <algorithm>

#include "collision/phys-collision/primitive_distance.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

namespace sdf_pair_tester {

namespace {

using phys_geom::Aabb3;
using phys_geom::SdfQueryError;

Vec3f ev(const phys_geom::Vec3f& v) {
  return Vec3f(v[0], v[1], v[2]);
}
phys_geom::Vec3f arr(const Vec3f& v) {
  return {v.x(), v.y(), v.z()};
}
Aabb3 centred_box(const Vec3f& half) {
  return {arr(-half), arr(half)};
}
bool finite(float x) {
  return std::isfinite(x);
}

// The box of the eight corners of `box` moved by q and t.
Aabb3 transform_box(const Aabb3& box, const Quatf& q, const Vec3f& t) {
  Vec3f lo = Vec3f::Constant(kFloatMax), hi = Vec3f::Constant(-kFloatMax);
  for (int i = 0; i < 8; ++i) {
    const Vec3f c(i & 1 ? box.max[0] : box.min[0], i & 2 ? box.max[1] : box.min[1],
                  i & 4 ? box.max[2] : box.min[2]);
    const Vec3f w = q * c + t;
    lo = lo.cwiseMin(w);
    hi = hi.cwiseMax(w);
  }
  return {arr(lo), arr(hi)};
}

Aabb3 grown(const Aabb3& b, float d) {
  return {arr(ev(b.min) - Vec3f::Constant(d)), arr(ev(b.max) + Vec3f::Constant(d))};
}

Aabb3 intersect(const Aabb3& a, const Aabb3& b) {
  return {arr(ev(a.min).cwiseMax(ev(b.min))), arr(ev(a.max).cwiseMin(ev(b.max)))};
}

std::expected<phys_geom::SdfDistance, SdfQueryError> distance(const SdfPairBody& b,
                                                              const Vec3f& p) {
  switch (b.kind) {
    case 0:
      return b.sdf->distance_and_gradient(arr(p));
    case 1:
      return sphere_signed_distance(b.domain, b.sizes.x(), arr(p));
    case 2:
      return cuboid_signed_distance(b.domain, arr(b.sizes), arr(p));
    case 3:
      return capsule_signed_distance(b.domain, b.sizes.x(), b.sizes.y(), arr(p));
    default:
      return cylinder_signed_distance(b.domain, b.sizes.x(), b.sizes.y(), arr(p));
  }
}

float objective(const SdfPairSample& s) {
  return s.da + s.db + std::abs(maxnum(s.da, s.db));
}

// The gradient of the larger distance (their mean where the two are equal).
Vec3f larger_gradient(const SdfPairSample& s) {
  if (std::abs(s.da - s.db) < 1e-6f) return (s.ga + s.gb) * 0.5f;
  return s.da > s.db ? s.ga : s.gb;
}

bool finite(const Vec3f& v) {
  return v.allFinite();
}

// The point of a sphere side's surface deepest in A: c + r u for the unit u
// that minimises dA there, where A's gradient points back along -u (so the
// contact normal passes through the sphere's centre). Searched from the
// direction of `p` by steps towards -gradient, each kept only when it
// deepens the point; nothing when the search does not settle.
struct SphereDeepest {
  Vec3f u = Vec3f::Zero();  // from the centre to the point, A's frame
  float da = 0.0f;          // A's distance at the point
};

std::optional<SphereDeepest> sphere_deepest_point(const SdfPairBody& a, const SdfPairBody& b,
                                                  const SdfPairFrame& f, const Vec3f& p,
                                                  const SdfCollisionParams& params) {
  constexpr int kSteps = 16;
  constexpr float kSmallestBlend = 1.0f / 16.0f;
  const float gt2 = params.gradient_tolerance * params.gradient_tolerance;
  const Vec3f c = f.b_origin_in_a;
  const float r = b.sizes.x();
  Vec3f u = p - c;
  if (!(u.squaredNorm() > gt2)) return std::nullopt;
  u.normalize();
  auto cur = distance(a, c + r * u);
  if (!cur || !std::isfinite(cur->distance)) return std::nullopt;
  for (int it = 0; it < kSteps; ++it) {
    const Vec3f g = ev(cur->gradient);
    if (!finite(g) || !(g.squaredNorm() > gt2)) return std::nullopt;
    const Vec3f target = -g.normalized();
    if ((target - u).squaredNorm() <= gt2) return SphereDeepest{u, cur->distance};
    bool moved = false;
    for (float blend = 1.0f; blend >= kSmallestBlend && !moved; blend *= 0.5f) {
      const Vec3f v = u + blend * (target - u);
      if (!(v.squaredNorm() > gt2)) continue;
      const Vec3f w = v.normalized();
      const auto t = distance(a, c + r * w);
      if (t && t->distance < cur->distance) {
        u = w;
        cur = t;
        moved = true;
      }
    }
    if (!moved) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

SdfPairBody resolve_shape(const SdfSideParams& side, const ShapeContainer& container, float m) {
  SdfPairBody b;
  const Vec3f& z = side.sizes;
  Vec3f half;
  switch (side.code) {
    case 0: {
      b.sdf = container.find_sdf(phys_geom::ShapeId{side.sdf});
      if (b.sdf == nullptr) return b;
      b.kind = 0;
      b.domain = b.sdf->root_bound;
      b.shape_box = b.sdf->shape_box;
      return b;
    }
    case 1:
      if (!(z.x() > 0.0f && finite(z.x()) && finite(z.x() + m))) return b;
      half = Vec3f::Constant(z.x());
      break;
    case 2:
      for (int i = 0; i < 3; ++i) {
        if (!(z[i] > 0.0f && finite(z[i]) && finite(z[i] + m))) return b;
      }
      half = z;
      break;
    case 3:
      if (!(z.x() >= 0.0f && finite(z.x()) && z.y() > 0.0f && finite(z.y()) &&
            finite(z.x() + z.y() + m) && finite(z.y() + m))) {
        return b;
      }
      half = Vec3f(z.y(), z.x() + z.y(), z.y());
      break;
    case 4:
      if (!(z.x() > 0.0f && finite(z.x()) && z.y() > 0.0f && finite(z.y()) && finite(z.x() + m) &&
            finite(z.y() + m))) {
        return b;
      }
      half = Vec3f(z.y(), z.x(), z.y());
      break;
    default:
      return b;
  }
  b.kind = side.code;
  b.sizes = z;
  b.shape_box = centred_box(half);
  b.domain = centred_box(half + Vec3f::Constant(m));
  return b;
}

SdfPairFrame seed_points(const SdfPairBody& a, const SdfPairBody& b, const SdfRecord& e, float m) {
  SdfPairFrame f;
  const Quatf& qa = e.rotation_a;
  const Quatf& qb = e.rotation_b;
  f.a_to_b = qb.conjugate() * qa;
  f.a_to_b_offset = qb.conjugate() * e.translation;
  f.b_to_a = qa.conjugate() * qb;
  f.b_origin_in_a = qa.conjugate() * e.translation;
  const Aabb3 b_shape = transform_box(b.shape_box, f.b_to_a, f.b_origin_in_a);
  const Aabb3 b_domain = transform_box(b.domain, f.b_to_a, f.b_origin_in_a);
  float gap2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float g = maxnum(
        maxnum(b_shape.min[i] - a.shape_box.max[i], a.shape_box.min[i] - b_shape.max[i]), 0.0f);
    gap2 += g * g;
  }
  if (gap2 > m * m) return f;
  f.seed_box = intersect(intersect(grown(a.shape_box, 0.5f * m), grown(b_shape, 0.5f * m)),
                         intersect(a.domain, b_domain));
  f.valid = true;
  for (int i = 0; i < 3; ++i) {
    if (!(f.seed_box.min[i] <= f.seed_box.max[i])) f.valid = false;
  }
  return f;
}

void halton_points(const Aabb3& box, std::uint64_t count, std::vector<Vec3f>& out) {
  auto radical_inverse = [](std::uint64_t i, std::uint64_t base) {
    float result = 0.0f, weight = 1.0f / static_cast<float>(base);
    const float step = weight;
    while (i > 0) {
      result += static_cast<float>(i % base) * weight;
      i /= base;
      weight *= step;
    }
    return result;
  };
  const Vec3f lo = ev(box.min), size = ev(box.max) - lo;
  for (std::uint64_t i = 1; i <= count; ++i) {
    const Vec3f h(radical_inverse(i, 2), radical_inverse(i, 3), radical_inverse(i, 5));
    out.push_back(lo + size.cwiseProduct(h));
  }
}

std::expected<SdfPairSample, SdfQueryError> combined_distance(const SdfPairFrame& f,
                                                              const SdfPairBody& a,
                                                              const SdfPairBody& b,
                                                              const Vec3f& p) {
  const auto da = distance(a, p);
  if (!da) return std::unexpected(da.error());
  const Vec3f pb = f.a_to_b * p - f.a_to_b_offset;
  const auto db = distance(b, pb);
  if (!db) return std::unexpected(db.error());
  return SdfPairSample{p, da->distance, db->distance, ev(da->gradient),
                       f.b_to_a * ev(db->gradient)};
}

std::optional<SdfPairSample> descend_point(const SdfPairBody& a, const SdfPairBody& b,
                                           const SdfPairFrame& f, const Vec3f& seed,
                                           const SdfCollisionParams& params) {
  auto first = combined_distance(f, a, b, seed);
  if (!first) return std::nullopt;
  SdfPairSample cur = *first;
  float phi = objective(cur);
  if (!std::isfinite(phi)) return std::nullopt;
  const float gt2 = params.gradient_tolerance * params.gradient_tolerance;
  for (std::uint64_t it = 0; it < params.iterations; ++it) {
    const float mx = maxnum(cur.da, cur.db);
    const float s = mx > 0.0f ? 1.0f : (mx < 0.0f ? -1.0f : 0.0f);
    const Vec3f G = cur.ga + cur.gb + s * larger_gradient(cur);
    const float G2 = G.squaredNorm();
    if (!finite(G) || !std::isfinite(G2)) return std::nullopt;
    if (G2 <= gt2) return cur;
    float alpha = params.initial_step;
    std::optional<SdfPairSample> accepted;
    while (true) {
      if (alpha < params.min_step) return std::nullopt;
      const Vec3f trial = ev(Aabb3::clamp_point(arr(cur.p - alpha * G), f.seed_box));
      const auto t = combined_distance(f, a, b, trial);
      if (t && !(objective(*t) > phi - params.sufficient_decrease * alpha * G2)) {
        accepted = *t;
        break;
      }
      alpha *= params.step_shrink;
    }
    const float phi2 = objective(*accepted);
    if (!std::isfinite(phi2)) return std::nullopt;
    cur = *accepted;
    if (std::abs(phi - phi2) <= params.tolerance) return cur;
    phi = phi2;
  }
  return cur;
}

std::optional<SdfContactCandidate> evaluate_point(const SdfPairBody& a, const SdfPairBody& b,
                                                  const SdfPairFrame& f, const SdfPairSample& s0,
                                                  float margin, const SdfCollisionParams& params) {
  const float gt2 = params.gradient_tolerance * params.gradient_tolerance;
  const float m = maxnum(margin, 0.0f);
  SdfPairSample s = s0;
  const float mx = maxnum(s.da, s.db);
  if (mx > 0.0f && f.valid) {
    // One step straight onto the nearer surface of the outer shape.
    const Vec3f g = larger_gradient(s);
    if (finite(g) && g.squaredNorm() > gt2) {
      const Vec3f p = ev(Aabb3::clamp_point(arr(s.p - mx * g / g.norm()), f.seed_box));
      const auto r = combined_distance(f, a, b, p);
      if (r && maxnum(r->da, r->db) < mx) s = *r;
    }
  }
  if (!std::isfinite(s.da) || !std::isfinite(s.db)) return std::nullopt;
  if (!(s.ga.squaredNorm() > gt2) || !(s.gb.squaredNorm() > gt2)) return std::nullopt;
  if (b.kind == 1) {
    // A sphere's contact is its deepest point, with the normal through its
    // centre. The sample's own projections are exact only on the line
    // through the centre, and the descent leaves samples spread around it
    // (the objective is flat there to second order): their tilted normals
    // and off-centre points would push and turn a resting sphere.
    if (const auto deepest = sphere_deepest_point(a, b, f, s.p, params)) {
      const Vec3f x = f.b_origin_in_a + b.sizes.x() * deepest->u;
      SdfContactCandidate c;
      c.point_b = x;
      c.point_a = x + deepest->da * deepest->u;
      c.normal = -deepest->u;
      c.depth = -deepest->da;
      if (!(deepest->da <= m)) return std::nullopt;
      return c;
    }
  }
  SdfContactCandidate c;
  c.point_a = s.p - s.da * s.ga / s.ga.norm();
  c.point_b = s.p - s.db * s.gb / s.gb.norm();
  const Vec3f dg = s.ga - s.gb, dp = c.point_a - c.point_b;
  if (dg.squaredNorm() > gt2)
    c.normal = dg.normalized();
  else if (dp.squaredNorm() > gt2)
    c.normal = dp.normalized();
  else if (f.b_origin_in_a.squaredNorm() > gt2)
    c.normal = f.b_origin_in_a.normalized();
  else
    return std::nullopt;
  c.depth = dp.dot(c.normal);
  if (!std::isfinite(c.depth)) return std::nullopt;
  if (c.depth > 0.0f && dp.squaredNorm() > gt2 &&
      c.normal.dot(dp / dp.norm()) < params.min_normal_cos) {
    return std::nullopt;  // the normal is far from the direction between the surfaces
  }
  if (!(maxnum(s.da, s.db) <= m)) return std::nullopt;
  return c;
}

void add_candidate(std::vector<SdfContactCandidate>& list, const SdfContactCandidate& c,
                   const SdfCollisionParams& params) {
  const float d2 = params.duplicate_distance * params.duplicate_distance;
  for (SdfContactCandidate& e : list) {
    if ((c.point_a - e.point_a).squaredNorm() <= d2 &&
        (c.point_b - e.point_b).squaredNorm() <= d2 &&
        c.normal.dot(e.normal) >= params.duplicate_normal_dot) {
      if (c.depth > e.depth) e = c;
      return;
    }
  }
  list.push_back(c);
}

ConcaveManifold reduce_contacts(std::vector<SdfContactCandidate>& list, const SdfRecord& e,
                                const SdfCollisionParams& params, SdfScratch& scratch) {
  ConcaveManifold out;
  if (params.max_contacts == 0 || list.empty()) return out;
  // Deepest first, equal depths in their order of discovery (an insertion
  // sort: stable, in place, and the list holds a few dozen candidates).
  for (std::size_t i = 1; i < list.size(); ++i) {
    const SdfContactCandidate c = list[i];
    std::size_t j = i;
    for (; j > 0 && list[j - 1].depth < c.depth; --j) list[j] = list[j - 1];
    list[j] = c;
  }
  const SdfContactCandidate ref = list[0];
  std::vector<SdfContactCandidate>& kept = scratch.kept;
  kept.clear();
  for (const SdfContactCandidate& c : list) {
    if ((c.point_a - ref.point_a).dot(ref.normal) >= -params.plane_tolerance) kept.push_back(c);
  }
  const std::size_t k = std::min<std::uint64_t>(params.max_contacts, 4);
  std::vector<SdfContactCandidate>& chosen = scratch.chosen;
  chosen.clear();
  if (kept.size() <= k) {
    chosen.assign(kept.begin(), kept.end());
  } else {
    chosen.push_back(kept[0]);
    std::vector<std::uint8_t>& used = scratch.used;
    used.assign(kept.size(), 0);
    used[0] = 1;
    while (chosen.size() < k) {
      std::size_t best = kept.size();
      float best_score = -1.0f;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (used[i] != 0) continue;
        float score = kFloatMax;
        for (const SdfContactCandidate& c : chosen) {
          score = std::min(score, (kept[i].point_a - c.point_a).squaredNorm());
        }
        if (score > best_score) {
          best_score = score;
          best = i;
        }
      }
      used[best] = 1;
      chosen.push_back(kept[best]);
    }
  }
  const Mat3f R = e.rotation_a.toRotationMatrix();
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    ConcaveContact& c = out.contacts[i];
    c.translation = e.translation;
    c.normal = -(R * chosen[i].normal);
    c.point = R * chosen[i].point_a;
    c.depth = chosen[i].depth;
    c.feature_id = static_cast<std::uint32_t>(i);
    if (e.swapped != 0) flip_concave_contact(c);
  }
  out.count = chosen.size();
  return out;
}

}  // namespace sdf_pair_tester

void sdf_pair_task(std::span<const SdfRecord> elements, PairResults& results, ManifoldSink& sink,
                   const ShapeContainer* container, const SdfCollisionParams& params) {
  SdfScratch scratch;
  sdf_pair_task(elements, results, sink, container, params, scratch);
}

void sdf_pair_task(std::span<const SdfRecord> elements, PairResults& results, ManifoldSink& sink,
                   const ShapeContainer* container, const SdfCollisionParams& params,
                   SdfScratch& scratch) {
  using namespace sdf_pair_tester;
  if (elements.empty()) return;
  if (container == nullptr) kavel_utils::fatal("ShapeContainer is required for SDF pair collision");
  std::vector<Vec3f>& seeds = scratch.seeds;
  std::vector<SdfContactCandidate>& candidates = scratch.candidates;
  // One candidate at most per seed: sized once, the lists never grow later.
  const std::size_t n = params.initial_points;
  seeds.reserve(n);
  candidates.reserve(n);
  scratch.kept.reserve(n);
  scratch.used.reserve(n);
  scratch.chosen.reserve(4);
  for (const SdfRecord& e : elements) {
    const float m = std::isnan(e.margin) ? 0.0f : maxnum(e.margin, 0.0f);
    if (std::isinf(m)) continue;
    const SdfPairBody a = resolve_shape(e.a, *container, m);
    const SdfPairBody b = resolve_shape(e.b, *container, m);
    if (a.kind == 5 || b.kind == 5) continue;
    const SdfPairFrame f = seed_points(a, b, e, m);
    candidates.clear();
    if (f.valid) {
      seeds.clear();
      halton_points(f.seed_box, params.initial_points, seeds);
      for (const Vec3f& s : seeds) {
        const auto d = descend_point(a, b, f, s, params);
        if (!d) continue;
        const auto c = evaluate_point(a, b, f, *d, e.margin, params);
        if (c) add_candidate(candidates, *c, params);
      }
    }
    const ConcaveManifold manifold = reduce_contacts(candidates, e, params, scratch);
    if (manifold.count > 0) sink.concave(results.user_value(e.handle), manifold);
  }
}

}  // namespace phys_collision

// The support-mapping depth search against libccd's GJK/EPA on random
// overlapping convex pairs: depth and normal agree within 1e-4 and 1e-3, or the
// search stopped at a verified local minimum of the support depth.

#include <ccd/ccd.h>
#include <ccd/quat.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "collision/phys-collision/depth_search.h"
#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/hull_wide.h"

namespace phys_collision {
namespace {

struct CcdPoints {
  std::vector<Vec3f> world;  // vertices in world coordinates
};

void ccd_support(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
  const auto* o = static_cast<const CcdPoints*>(obj);
  const Eigen::Vector3d d(ccdVec3X(dir), ccdVec3Y(dir), ccdVec3Z(dir));
  double best = -1e300;
  Eigen::Vector3d bp = Eigen::Vector3d::Zero();
  for (const Vec3f& v : o->world) {
    const double s = v.cast<double>().dot(d);
    if (s > best) {
      best = s;
      bp = v.cast<double>();
    }
  }
  ccdVec3Set(out, bp.x(), bp.y(), bp.z());
}

void ccd_center(const void* obj, ccd_vec3_t* out) {
  const auto* o = static_cast<const CcdPoints*>(obj);
  Eigen::Vector3d c = Eigen::Vector3d::Zero();
  for (const Vec3f& v : o->world) c += v.cast<double>();
  c /= double(o->world.size());
  ccdVec3Set(out, c.x(), c.y(), c.z());
}

struct Hull {
  phys_geom::ConvexHullWide wide;
  std::vector<Vec3f> vertices;
};

Hull random_hull(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> scale(0.4, 1.0);
  const double sx = scale(rng), sy = scale(rng), sz = scale(rng);
  std::vector<phys_geom::Point3d> pts;
  for (int i = 0; i < 24; ++i) pts.push_back({u(rng) * sx, u(rng) * sy, u(rng) * sz});
  const auto hull = phys_geom::ConvexHull::from_points(pts, pts.size(), {});
  EXPECT_TRUE(hull.has_value());
  const phys_geom::HullTriangles tri = phys_geom::ConvexHull::build_faces(*hull);
  std::vector<phys_geom::Vec3f> verts(tri.vertices.begin(), tri.vertices.end());
  Hull h{*phys_geom::ConvexHullWide::from_hull(verts, tri.triangles), {}};
  for (const auto& v : tri.vertices) h.vertices.emplace_back(v[0], v[1], v[2]);
  return h;
}

struct Oracle {
  float depth;
  Vec3f dir;  // from the first object towards the second
};

std::optional<Oracle> ccd_penetration(const CcdPoints& a, const CcdPoints& b) {
  ccd_t ccd;
  CCD_INIT(&ccd);
  ccd.support1 = ccd_support;
  ccd.support2 = ccd_support;
  ccd.center1 = ccd_center;
  ccd.center2 = ccd_center;
  ccd.max_iterations = 500;
  ccd.epa_tolerance = 1e-7;
  ccd_real_t depth;
  ccd_vec3_t dir, pos;
  if (ccdGJKPenetration(&a, &b, &ccd, &depth, &dir, &pos) != 0) return std::nullopt;
  return Oracle{float(depth),
                Vec3f(float(ccdVec3X(&dir)), float(ccdVec3Y(&dir)), float(ccdVec3Z(&dir)))};
}

Quatf random_rotation(std::mt19937& rng) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  Quatf q(g(rng), g(rng), g(rng), g(rng));
  q.normalize();
  return q;
}

// The support depth h(n) of A - B along the unit normal n, as the search
// measures it.
template <class SupA, class SupB>
float support_depth(const SupA& sa, const SupB& sb, const Mat3f& R, const Vec3f& t, Vec3f n) {
  n.normalize();
  return n.dot(sa(n) - (R * sb(R.transpose() * (-n)) + t));
}

// Every normal within `angle` of n has a support depth at least h(n) (up to
// rounding): n is a local minimum of h.
template <class SupA, class SupB>
bool local_minimum(const SupA& sa, const SupB& sb, const Mat3f& R, const Vec3f& t, const Vec3f& n,
                   float angle) {
  std::mt19937 rng(1);
  std::normal_distribution<float> g(0.0f, 1.0f);
  const float h0 = support_depth(sa, sb, R, t, n);
  for (int k = 0; k < 500; ++k) {
    const Vec3f d(g(rng), g(rng), g(rng));
    if (support_depth(sa, sb, R, t, Vec3f(n + angle * d.normalized())) < h0 - 1e-6f) return false;
  }
  return true;
}

// Compares the search with EPA on `pairs` random overlaps of depth up to
// about `extra` (approach along a random direction until the shapes touch,
// then push further in). Depth and normal must agree within the tolerances,
// or the search must have settled on a local minimum of the support depth:
// it is a descent from its seed over the faces of A - B, and where the origin
// projects into several faces (near an edge of A - B, or anywhere once the
// overlap is deep) each is a fixed point of it, while EPA expands a polytope
// to the globally nearest face. Such a stop is accepted only when it is one
// (every normal within 1e-3 rad is deeper) and a search seeded at EPA's normal
// reproduces EPA's answer. Returns the number of local-minimum stops.
template <class SupB>
int check_against_ccd(const char* what, const Hull& a, const SupB& sb,
                      const std::vector<Vec3f>& b_local, std::mt19937& rng, int pairs,
                      DepthSearchSettings settings, float min_extra = 0.0f,
                      float max_extra = 0.05f) {
  const float depth_tol = 1e-4f, normal_tol = 1e-3f;
  int compared = 0, local_minima = 0;
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_real_distribution<float> extra(min_extra, max_extra);
  const HullSupport sa{&a.wide};
  for (int trial = 0; compared < pairs && trial < 20 * pairs; ++trial) {
    const Mat3f R = rotation_matrix(random_rotation(rng));
    Vec3f dir(u(rng), u(rng), u(rng));
    dir.normalize();
    CcdPoints ca{a.vertices}, cb;
    auto place = [&](float dist) {
      cb.world.clear();
      for (const Vec3f& v : b_local) cb.world.push_back(R * v + dist * dir);
    };
    float dist = 3.0f;
    std::optional<Oracle> oracle;
    for (; dist > 0.0f; dist -= 0.01f) {
      place(dist);
      if ((oracle = ccd_penetration(ca, cb))) break;
    }
    dist -= extra(rng);
    place(dist);
    oracle = ccd_penetration(ca, cb);
    if (!oracle || oracle->depth < 1e-3f) continue;
    // EPA's own answer must be consistent with the support mappings.
    const Vec3f t = dist * dir;
    if (std::abs(support_depth(sa, sb, R, t, oracle->dir) - oracle->depth) > depth_tol) continue;
    const Vec3f n0 = t.norm() > 1e-6f ? Vec3f(t.normalized()) : Vec3f(0, 1, 0);
    const DepthSearchResult r = depth_search(sa, sb, R, t, n0, settings);
    SCOPED_TRACE(::testing::Message() << what << " trial " << trial);
    // The search minimises over the normals it tries: never below the truth.
    EXPECT_GE(r.depth, oracle->depth - depth_tol);
    EXPECT_NEAR(support_depth(sa, sb, R, t, r.normal), r.depth, depth_tol);
    const bool agrees = std::abs(r.depth - oracle->depth) <= depth_tol &&
                        (r.normal - oracle->dir).norm() < normal_tol;
    if (!agrees) {
      ++local_minima;
      EXPECT_TRUE(local_minimum(sa, sb, R, t, r.normal, 1e-3f))
          << r.depth << " vs " << oracle->depth;
      const DepthSearchResult e = depth_search(sa, sb, R, t, oracle->dir, settings);
      EXPECT_NEAR(e.depth, oracle->depth, depth_tol);
      EXPECT_LT((e.normal - oracle->dir).norm(), normal_tol);
    }
    ++compared;
  }
  EXPECT_EQ(compared, pairs);
  return local_minima;
}

DepthSearchSettings search_settings() {
  DepthSearchSettings s;
  s.min_depth = -0.01f;
  s.convergence = 1e-7f;
  s.max_iterations = 25;
  s.push = true;
  return s;
}

std::vector<Vec3f> box_corners(const Vec3f& h) {
  std::vector<Vec3f> corners;
  for (int i = 0; i < 8; ++i)
    corners.emplace_back((i & 1) ? h.x() : -h.x(), (i & 2) ? h.y() : -h.y(),
                         (i & 4) ? h.z() : -h.z());
  return corners;
}

TEST(DepthSearchOracle, RandomOverlappingHullPairsAgreeWithEpa) {
  std::mt19937 rng(3);
  int local_minima = 0;
  for (int i = 0; i < 10; ++i) {
    const Hull a = random_hull(rng);
    const Hull b = random_hull(rng);
    local_minima += check_against_ccd("hull-hull", a, HullSupport{&b.wide}, b.vertices, rng, 10,
                                      search_settings());
  }
  EXPECT_LE(local_minima, 3);
}

TEST(DepthSearchOracle, HullAgainstCuboidAgreesWithEpa) {
  std::mt19937 rng(5);
  const Vec3f h(0.3f, 0.5f, 0.2f);
  int local_minima = 0;
  for (int i = 0; i < 10; ++i) {
    const Hull a = random_hull(rng);
    local_minima += check_against_ccd("hull-cuboid", a, CuboidSupport{h}, box_corners(h), rng, 10,
                                      search_settings());
  }
  EXPECT_LE(local_minima, 5);
}

TEST(DepthSearchOracle, DeepOverlapsStopAtEpaOrAtALocalMinimum) {
  std::mt19937 rng(9);
  int local_minima = 0;
  for (int i = 0; i < 5; ++i) {
    const Hull a = random_hull(rng);
    const Hull b = random_hull(rng);
    local_minima += check_against_ccd("deep hull-hull", a, HullSupport{&b.wide}, b.vertices, rng,
                                      10, search_settings(), 0.6f, 0.8f);
  }
  EXPECT_GT(local_minima, 0);  // deep overlaps do meet them; each was checked
}

TEST(HullTesterOracle, CuboidContactsFollowWhetherThePairOverlaps) {
  // Overlapping pairs always get a contact (a rejected face gives the
  // search's single contact); pairs that are apart never get a penetrating
  // one, although the cuboid's search, stopped after four stagnant steps, may
  // report a positive depth for them.
  std::mt19937 rng(1);
  testing::HullContainer hulls;
  std::vector<Hull> shapes;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 10; ++i) {
    shapes.push_back(random_hull(rng));
    ids.push_back(hulls.add(shapes.back().wide));
  }
  const Vec3f h(0.3f, 0.1f, 0.2f);
  const std::vector<Vec3f> corners = box_corners(h);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int overlapping = 0, apart = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const int k = trial % 10;
    Vec3f p(u(rng), u(rng), u(rng));
    p = p.normalized() * (0.2f + 0.6f * std::abs(u(rng)));
    const Quatf q = random_rotation(rng);
    CcdPoints ca{shapes[k].vertices}, cb;
    for (const Vec3f& c : corners) cb.world.push_back(q * c + p);
    const std::optional<Oracle> oracle = ccd_penetration(ca, cb);
    const ContactManifold m =
        testing::collide(PairShape::cuboid(h), PairShape::convex_hull(ids[k]), p, q, Vec3f::Zero(),
                         Quatf::Identity(), 0.0f, &hulls.container);
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    if (!oracle) {
      ++apart;
      for (std::uint64_t c = 0; c < m.count; ++c) EXPECT_LT(m.contacts[c].depth, 1e-4f);
    } else if (oracle->depth > 1e-5f) {
      ++overlapping;
      EXPECT_GE(m.count, 1u) << "depth " << oracle->depth;
    }
  }
  EXPECT_GT(overlapping, 1000);
  EXPECT_GT(apart, 150);
}

}  // namespace
}  // namespace phys_collision

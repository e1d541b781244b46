// Merging jointless links and deriving inertia from geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/inertia.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune_hl {
namespace {

namespace km = kavelune_core::model;
using namespace kavelune_hl::testing;

bsd::World world_of(std::vector<bsd::Body> bodies) {
  bsd::World w;
  w.hierarchy.bodies = std::move(bodies);
  return w;
}
bsd::Body body_of(bsd::Link link) {
  bsd::Body b;
  b.link = std::move(link);
  return b;
}

Mat3 parallel_axis(const Vec3& c) {
  return c.squaredNorm() * Mat3::Identity() - c * c.transpose();
}

// A solid sphere's contribution about the origin of the frame its centre is
// given in.
struct Sphere {
  Real r;
  Vec3 c;
  Real mass() const { return Real(4.1887903) * r * r * r * 1000; }
  Mat3 about_origin() const {
    return Real(0.4) * mass() * r * r * Mat3::Identity() + mass() * parallel_axis(c);
  }
};

TEST(Merge, JointlessLinksUnderAHingeSumExactly) {
  // hinge link (sphere at its origin) <- a <- b <- c, each child turned 90
  // degrees about z and shifted, each with a sphere off its origin.
  auto turned = [](bsd::Link l) {
    l.local_rotation = {
        {0, 0, float(std::sin(std::numbers::pi / 4)), float(std::cos(std::numbers::pi / 4))}};
    return l;
  };
  bsd::Link c = turned(make_link("c", v3(0.5f, 0, 0), {}, {sphere_geom(0.03f, v3(0.1f, 0, 0))}));
  bsd::Link b =
      turned(make_link("b", v3(0.5f, 0, 0), {}, {sphere_geom(0.04f, v3(0, 0.1f, 0))}, {c}));
  bsd::Link a =
      turned(make_link("a", v3(0.5f, 0, 0), {}, {sphere_geom(0.05f, v3(0, 0, 0.1f))}, {b}));
  bsd::Link hinge_link = make_link("h", {}, {hinge(v3(0, 1, 0))}, {sphere_geom(0.1f)}, {a});
  auto m = compile_link_tree(world_of({body_of(hinge_link)}));
  ASSERT_TRUE(m) << m.error().message();

  // Frames in the hinge link: a at (0.5, 0, 0) turned 90 degrees; b at
  // (0.5, 0.5, 0) turned 180; c at (0, 0.5, 0) turned 270. Each sphere's
  // centre follows its link's turn.
  const Sphere parts[] = {{0.1f, Vec3(0, 0, 0)},
                          {0.05f, Vec3(0.5f, 0, 0.1f)},
                          {0.04f, Vec3(0.5f, 0.4f, 0)},
                          {0.03f, Vec3(0, 0.4f, 0)}};
  Real mass = 0;
  Vec3 h = Vec3::Zero();
  Mat3 I = Mat3::Zero();
  for (const Sphere& s : parts) {
    mass += s.mass();
    h += s.mass() * s.c;
    I += s.about_origin();
  }
  const km::LinkInertia& low = m->get<km::LinkInertias>().items.at(1);
  EXPECT_NEAR(low.mass, mass, 1e-4 * mass);
  EXPECT_LT((low.first_moment() - h).norm(), 1e-4 * mass);
  EXPECT_LT((low.rotational() - I).norm(), 1e-4 * I.norm());
  const auto& frames = m->get<ApparentModel>().link_frames;
  for (Index i = 1; i < 4; ++i) EXPECT_EQ(frames[i].carrier(), 1u);
  ASSERT_TRUE(frames[3].local.has_value());
  EXPECT_LT((frames[3].local->t - Vec3(0, 0.5f, 0)).norm(), 1e-5);
}

TEST(Merge, FixedBodyGeomsGoToTheWorldInWorldCoordinates) {
  bsd::Link base = make_link("b", v3(1, 2, 3), {}, {sphere_geom(0.1f, v3(1, 0, 0))});
  base.local_rotation = {
      {0, 0, float(std::sin(std::numbers::pi / 4)), float(std::cos(std::numbers::pi / 4))}};
  auto m = compile_link_tree(world_of({body_of(base)}));
  ASSERT_TRUE(m);
  const auto& scene = m->get<km::LowPhyScene>();
  ASSERT_EQ(scene.links.size(), 1u);
  ASSERT_EQ(scene.links[0].colliders.size(), 1u);
  const auto& t = scene.colliders[0].translation;
  EXPECT_LT((Vec3(t[0], t[1], t[2]) - Vec3(1, 3, 3)).norm(), 1e-5);
  EXPECT_EQ(m->get<ApparentModel>().link_frames[0].index, 0u);
}

MeshModelSet cube_mesh_set(float half) {
  MeshModelSet set;
  CanonicalMesh cube;
  for (int k = 0; k < 8; ++k) {
    cube.vertices.push_back({{k & 1 ? half : -half, k & 2 ? half : -half, k & 4 ? half : -half}});
  }
  // Outward-facing triangles of the six faces.
  const std::array<std::array<std::uint32_t, 4>, 6> faces{
      {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
  cube.triangles.emplace();
  for (const auto& f : faces) {
    cube.triangles->push_back({{f[0], f[1], f[2]}});
    cube.triangles->push_back({{f[0], f[2], f[3]}});
  }
  cube.aabb = {{-half, -half, -half}, {half, half, half}};
  set.canonical_meshes.push_back(cube);
  set.sources["cube"] = MeshSourceRecord{{0}, {}, {}, {}};
  return set;
}

TEST(Inertia, PrimitivesAndMeshesGiveTheirFormulas) {
  MeshModelSet meshes = cube_mesh_set(0.5f);
  // Sphere r = 1, density 1000.
  auto s = compute_link_inertia({}, std::vector{sphere_geom(1)}, 2, meshes);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->mass, 4188.7903, 1e-2);
  EXPECT_NEAR(s->inertia[0], 0.4 * s->mass, 1e-2);
  EXPECT_NEAR(s->inertia[3], 0.4 * s->mass, 1e-2);
  EXPECT_NEAR(s->inertia[5], 0.4 * s->mass, 1e-2);
  EXPECT_EQ(s->inertia[1], 0);
  EXPECT_EQ(s->first_moment().norm(), 0);

  // Cylinder r = 0.2, half height 0.5 along z: m r^2 / 2 on Izz.
  bsd::Geometry cyl = sphere_geom(0.2f);
  cyl.shape = bsd::ShapeType::Cylinder;
  cyl.size = {0.2f, 0.5f, 0};
  auto c = compute_link_inertia({}, std::vector{cyl}, 2, meshes);
  ASSERT_TRUE(c);
  const Real m = c->mass;
  EXPECT_NEAR(m, std::numbers::pi * 0.04 * 1.0 * 1000, 1e-2);
  EXPECT_NEAR(c->inertia[5], m * 0.04 / 2, 1e-4 * m);
  EXPECT_NEAR(c->inertia[0], m * (1.0 + 3 * 0.04) / 12, 1e-4 * m);
  EXPECT_NEAR(c->inertia[3], c->inertia[0], 1e-4 * m);

  // A cube mesh of side 1 against the box formula.
  bsd::Geometry mesh = sphere_geom(0);
  mesh.shape = bsd::ShapeType::Mesh;
  mesh.mesh = "cube";
  auto cm = compute_link_inertia({}, std::vector{mesh}, 2, meshes);
  auto cb = compute_link_inertia({}, std::vector{box_geom(v3(0.5f, 0.5f, 0.5f))}, 2, meshes);
  ASSERT_TRUE(cm && cb);
  EXPECT_NEAR(cm->mass, cb->mass, 1e-5 * cb->mass);
  for (int i : {0, 3, 5}) EXPECT_NEAR(cm->inertia[i], cb->inertia[i], 1e-5 * cb->inertia[i]);
}

TEST(Inertia, CapsuleIsASolidCapsule) {
  // Half height 0: a sphere.
  auto sph = compute_link_inertia({}, std::vector{capsule_geom(0.1f, 0)}, 2, MeshModelSet{});
  auto ref = compute_link_inertia({}, std::vector{sphere_geom(0.1f)}, 2, MeshModelSet{});
  ASSERT_TRUE(sph && ref);
  EXPECT_NEAR(sph->mass, ref->mass, 1e-5 * ref->mass);
  EXPECT_NEAR(sph->inertia[0], ref->inertia[0], 1e-4 * ref->inertia[0]);
  // Along z the axial moment is the smaller one.
  auto cap = compute_link_inertia({}, std::vector{capsule_geom(0.1f, 0.5f)}, 2, MeshModelSet{});
  ASSERT_TRUE(cap);
  EXPECT_LT(cap->inertia[5], cap->inertia[0]);
  EXPECT_NEAR(cap->inertia[0], cap->inertia[3], 1e-6 * cap->inertia[0]);
}

TEST(Inertia, FailuresNameTheGeometryAndTheLink) {
  bsd::Geometry g = sphere_geom(0.1f);
  g.inertial.mass = 0;
  g.inertial.pos = v3(0, 0, 0);
  bsd::Link l = make_link("l", {}, {hinge(v3(0, 0, 1))}, {g});
  auto r = compile_link_tree(world_of({body_of(l)}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Invalid inertia for Geometry index 0 (\"<unnamed>\") on Link at link index 0 "
            "(\"l\"): zero mass cannot be combined with authored inertial component(s): pos");

  bsd::Link arm = make_link("arm", {}, {hinge(v3(0, 0, 1))}, {sphere_geom(0.1f, {}, 0)});
  auto r2 = compile_link_tree(world_of({body_of(arm)}));
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message(), "Dynamic link \"arm\" must have positive mass, got 0");

  const struct {
    bsd::Geometry geom;
    bsd::Inertia link;
    const char* text;
  } cases[] = {
      {plane_geom(), {}, "Geometry index 0 (<unnamed>): non-positive mass 0"},
      {sphere_geom(0.1f, {}, -1),
       {},
       "Geometry index 0 (<unnamed>): Geometry density must be non-negative"},
      {sphere_geom(0), {}, "assertion failed: radius > 0.0"},
      {[] {
         bsd::Geometry z = sphere_geom(0.1f, {}, 0);
         z.inertial.diag_inertia = v3(1, 1, 1);
         return z;
       }(),
       {},
       "Geometry index 0 (<unnamed>): authored Geometry inertia requires positive mass"},
      {sphere_geom(0.1f, {}, 0), bsd::Inertia{{}, {}, 2.0f, {}},
       "non-positive principal inertia [[0.0, 0.0, 0.0]]"},
      {sphere_geom(0.1f), bsd::Inertia{v3(0, 0, 0), {}, 1.0f, v3(1, 1, 3)},
       "principal moments must satisfy triangle inequalities"},
  };
  for (const auto& c : cases) {
    std::string text;
    try {
      auto r3 = compute_link_inertia(c.link, std::vector{c.geom}, 2, MeshModelSet{});
      ASSERT_FALSE(r3) << c.text;
      text = r3.error().to_string();
    } catch (const CompileFailure& f) {
      text = f.error.message();
    }
    EXPECT_EQ(text, c.text);
  }
}

TEST(Inertia, AuthoredLinkInertiaSkipsTheGeometries) {
  bsd::Inertia in{v3(0, 0, 0.5f), {}, 3.0f, v3(1, 2, 2)};
  auto r = compute_link_inertia(in, std::vector{sphere_geom(0.1f, {}, -5)}, 2, MeshModelSet{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mass, 3);
  EXPECT_NEAR(r->h[2], 1.5, 1e-6);
  EXPECT_NEAR(r->inertia[0], 1 + 3 * 0.25, 1e-6);
  EXPECT_NEAR(r->inertia[5], 2, 1e-6);
}

}  // namespace
}  // namespace kavelune_hl

namespace kavelune_hl {
namespace {

TEST(Inertia, PrincipalRecordChecks) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  auto rec = [](Real m, Vec3 c, Vec3 d, std::optional<Quat> q = {}) {
    return PrincipalInertia{q, m, c, d};
  };
  const Vec3 ok(1, 1, 1);
  const struct {
    PrincipalInertia p;
    bool allow_zero;
    const char* text;  // nullptr: accepted
  } cases[] = {
      {rec(nan, Vec3::Zero(), ok), true, "mass must be finite"},
      {rec(-2, Vec3::Zero(), ok), true, "non-positive mass -2"},
      {rec(0, Vec3::Zero(), ok), false, "non-positive mass 0"},
      {rec(0, Vec3::Zero(), Vec3::Zero()), true, nullptr},
      {rec(1, Vec3(inf, 0, 0), ok), true, "center of mass must be finite"},
      {rec(1, Vec3::Zero(), ok, Quat(nan, 0, 0, 0)), true, "principal orientation must be finite"},
      {rec(1, Vec3::Zero(), ok, Quat(1 + 2e-6f, 0, 0, 0)), true,
       "principal orientation must be a valid unit quaternion"},
      {rec(1, Vec3::Zero(), ok, Quat(1 + 5e-7f, 0, 0, 0)), true, nullptr},
      {rec(1, Vec3::Zero(), Vec3(1, nan, 1)), true, "principal moments must be finite"},
      {rec(1, Vec3::Zero(), Vec3::Zero()), true,
       "non-positive principal inertia [[0.0, 0.0, 0.0]]"},
      {rec(1, Vec3::Zero(), Vec3(1, -1, 1)), true,
       "non-positive principal inertia [[1.0, -1.0, 1.0]]"},
      {rec(1, Vec3::Zero(), Vec3(1, 1, 2)), true, nullptr},
      {rec(1, Vec3::Zero(), Vec3(1, 1, 3)), true,
       "principal moments must satisfy triangle inequalities"},
  };
  for (const auto& c : cases) {
    const auto r = validate_principal_inertia(c.p, c.allow_zero);
    if (c.text == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().to_string();
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().to_string(), c.text);
    }
  }
}

}  // namespace
}  // namespace kavelune_hl

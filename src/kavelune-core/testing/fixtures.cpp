#include "kavelune-core/testing/fixtures.h"

#include <functional>
#include <utility>

#include "kavel-utils/fatal.h"

namespace kavelune_core::testing {

using model::Index;
using model::JointKind;
using model::LinkDesc;
using model::LinkInertia;
using model::SceneBuilder;

LinkInertia box_inertia(Real mass, const Vec3& he, const Vec3& com) {
  const Vec3 full = 2 * he;
  Mat3 ic = Mat3::Zero();
  ic(0, 0) = mass / 12 * (full.y() * full.y() + full.z() * full.z());
  ic(1, 1) = mass / 12 * (full.x() * full.x() + full.z() * full.z());
  ic(2, 2) = mass / 12 * (full.x() * full.x() + full.y() * full.y());
  // About the link origin: parallel-axis shift from the centre of mass.
  const Mat3 shift = mass * (com.squaredNorm() * Mat3::Identity() - com * com.transpose());
  return LinkInertia::from(mass, com, ic + shift);
}

namespace {
LinkDesc base_link(Index parent, const Vec3& offset, std::optional<LinkInertia> inertia,
                   JointKind kind) {
  LinkDesc d;
  d.parent = parent;
  d.joint_frame.r = offset;
  d.kind = kind;
  d.inertia = std::move(inertia);
  return d;
}
}  // namespace

LinkDesc hinge_link(Index parent, const Vec3& axis, const Vec3& offset,
                    std::optional<LinkInertia> inertia) {
  LinkDesc d = base_link(parent, offset, std::move(inertia), JointKind::Hinge);
  d.axis = axis;
  return d;
}

LinkDesc slide_link(Index parent, const Vec3& axis, const Vec3& offset,
                    std::optional<LinkInertia> inertia) {
  LinkDesc d = base_link(parent, offset, std::move(inertia), JointKind::Slide);
  d.axis = axis;
  return d;
}

LinkDesc ball_link(Index parent, const Vec3& offset, std::optional<LinkInertia> inertia) {
  return base_link(parent, offset, std::move(inertia), JointKind::R3);
}

Index add_free_body(SceneBuilder& b, const Vec3& offset, const LinkInertia& inertia) {
  const Index t3 = b.add_link(base_link(0, offset, std::nullopt, JointKind::T3));
  return b.add_link(base_link(t3, Vec3::Zero(), inertia, JointKind::R3));
}

namespace {

LinkInertia point_mass(Real m, const Vec3& com) {
  return LinkInertia::from(m, com,
                           m * (com.squaredNorm() * Mat3::Identity() - com * com.transpose()));
}

void world(SceneBuilder&) {}

void hinge(SceneBuilder& b) {
  b.add_link(hinge_link(0, Vec3::UnitZ(), Vec3(1, 2, 3), box_inertia(1, Vec3(0.1, 0.1, 0.1))));
}

void slide_z(SceneBuilder& b) {
  b.add_link(slide_link(0, Vec3::UnitZ(), Vec3::Zero(), box_inertia(1, Vec3(0.1, 0.1, 0.1))));
}

void hinge_chain2(SceneBuilder& b) {
  const Index l1 =
      b.add_link(hinge_link(0, Vec3::UnitZ(), Vec3(1, 0, 0), point_mass(1, Vec3(1, 0, 0))));
  b.add_link(hinge_link(l1, Vec3::UnitZ(), Vec3(1, 0, 0), point_mass(1, Vec3(1, 0, 0))));
}

LinkInertia free_body_inertia() {
  LinkInertia in;
  in.mass = 2;
  in.inertia = {Real(0.5), 0, 0, Real(0.6), 0, Real(0.7)};
  return in;
}

void free_body(SceneBuilder& b) {
  add_free_body(b, Vec3::Zero(), free_body_inertia());
}

void two_free_bodies(SceneBuilder& b) {
  add_free_body(b, Vec3(-1, 0, 0), free_body_inertia());
  add_free_body(b, Vec3(1, 0, 0), free_body_inertia());
}

void builder_chain(SceneBuilder& b) {
  const LinkInertia in = box_inertia(1, Vec3(0.1, 0.1, 0.1));
  const Index l1 = b.add_link(hinge_link(0, Vec3::UnitZ(), Vec3::Zero(), in));
  LinkDesc slide = slide_link(l1, Vec3::UnitX(), Vec3::Zero(), in);
  slide.spring_damper_mode = 1;
  slide.damping = Real(0.25);
  const Index l2 = b.add_link(slide);
  const Index l3 = b.add_link(ball_link(l2, Vec3::Zero(), in));
  LinkDesc t3 = ball_link(l3, Vec3::Zero(), in);
  t3.kind = JointKind::T3;
  b.add_link(t3);
  const Index l5 = b.add_link(hinge_link(0, Vec3::UnitZ(), Vec3::Zero(), in));
  LinkDesc slide2 = slide_link(l5, Vec3::UnitX(), Vec3::Zero(), in);
  slide2.spring_damper_mode = 1;
  slide2.damping = 0;
  b.add_link(slide2);
}

void tree(SceneBuilder& b) {
  const LinkInertia in = box_inertia(1, Vec3(0.1, 0.2, 0.3), Vec3(0, 0, 0.2));
  const Index l1 = b.add_link(hinge_link(0, Vec3::UnitY(), Vec3(0, 0, 1), in));
  b.add_link(hinge_link(l1, Vec3::UnitX(), Vec3(0.3, 0, 0), in));
  const Index l3 = b.add_link(ball_link(l1, Vec3(-0.3, 0, 0), in));
  b.add_link(slide_link(l3, Vec3::UnitZ(), Vec3(0, 0, 0.4), in));
  b.add_link(hinge_link(0, Vec3::UnitZ(), Vec3(2, 0, 0), in));
}

void chain8(SceneBuilder& b) {
  Index parent = 0;
  for (int i = 0; i < 8; ++i) {
    const Vec3 axis = i % 2 == 0 ? Vec3::UnitY() : Vec3::UnitX();
    parent = b.add_link(hinge_link(parent, axis, Vec3(0, 0, i == 0 ? 0 : -0.5),
                                   box_inertia(1, Vec3(0.05, 0.05, 0.25), Vec3(0, 0, -0.25))));
  }
}

void humanoid(SceneBuilder& b) {
  const Index torso = add_free_body(b, Vec3(0, 0, 1.3), box_inertia(20, Vec3(0.15, 0.1, 0.25)));
  b.add_link(
      ball_link(torso, Vec3(0, 0, 0.3), box_inertia(4, Vec3(0.1, 0.1, 0.1), Vec3(0, 0, 0.1))));
  for (Real side : {Real(1), Real(-1)}) {
    const Index shoulder =
        b.add_link(ball_link(torso, Vec3(0, side * 0.2, 0.2),
                             box_inertia(2, Vec3(0.04, 0.04, 0.15), Vec3(0, 0, -0.15))));
    b.add_link(hinge_link(shoulder, Vec3::UnitY(), Vec3(0, 0, -0.3),
                          box_inertia(1.5, Vec3(0.035, 0.035, 0.13), Vec3(0, 0, -0.13))));
  }
  for (Real side : {Real(1), Real(-1)}) {
    const Index hip = b.add_link(ball_link(
        torso, Vec3(0, side * 0.1, -0.3), box_inertia(6, Vec3(0.06, 0.06, 0.2), Vec3(0, 0, -0.2))));
    const Index knee =
        b.add_link(hinge_link(hip, Vec3::UnitY(), Vec3(0, 0, -0.4),
                              box_inertia(4, Vec3(0.05, 0.05, 0.2), Vec3(0, 0, -0.2))));
    b.add_link(hinge_link(knee, Vec3::UnitY(), Vec3(0, 0, -0.4),
                          box_inertia(1, Vec3(0.1, 0.04, 0.03), Vec3(0.05, 0, -0.03))));
  }
}

struct Entry {
  std::string_view name;
  void (*build)(SceneBuilder&);
};

constexpr Entry kFixtures[] = {
    {"world", world},
    {"hinge", hinge},
    {"slide_z", slide_z},
    {"hinge_chain2", hinge_chain2},
    {"free_body", free_body},
    {"two_free_bodies", two_free_bodies},
    {"builder_chain", builder_chain},
    {"tree", tree},
    {"chain8", chain8},
    {"humanoid", humanoid},
};

}  // namespace

std::vector<std::string_view> fixture_names() {
  std::vector<std::string_view> out;
  for (const Entry& e : kFixtures) out.push_back(e.name);
  return out;
}

model::BuiltScene build_fixture(std::string_view name) {
  for (const Entry& e : kFixtures) {
    if (e.name == name) {
      SceneBuilder b(2);
      e.build(b);
      b.build_articulations();
      b.build_dof_link_map();
      return b.finish();
    }
  }
  kavel_utils::fatal("unknown scene fixture {}", name);
}

}  // namespace kavelune_core::testing

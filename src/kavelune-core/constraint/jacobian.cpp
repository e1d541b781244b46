#include "kavelune-core/constraint/jacobian.h"

#include <cmath>
#include <numbers>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core {

using kavel_utils::check_index;

ChainDofIter::ChainDofIter(const model::LowPhyScene& scene, std::span<const Real> dof_world_axes,
                           std::span<const uint64_t> chain)
    : scene_(scene), axes_(dof_world_axes), chain_(chain), links_left_(chain.size()) {}

std::optional<ChainDof> ChainDofIter::next() {
  while (dof_ == dof_end_) {
    if (links_left_ == 0) return std::nullopt;
    const uint64_t link = chain_[--links_left_];
    check_index(link, scene_.links.size(), "chain link");
    const uint64_t j = scene_.links[link].joint;
    check_index(j, scene_.joints.size(), "link joint");
    dof_ = scene_.joints[j].dof_vel_index;
    dof_end_ = dof_ + scene_.joints[j].dof_count();
  }
  const uint64_t d = dof_++;
  if (d >= axes_.size() / 6) {
    kavel_utils::fatal("dof {} has no world axis ({} axes)", d, axes_.size() / 6);
  }
  return ChainDof{d, std::span<const Real, 6>(axes_.data() + 6 * d, 6)};
}

namespace {

Vec3 angular(const ChainDof& c) {
  return Vec3(c.axis[0], c.axis[1], c.axis[2]);
}
Vec3 linear(const ChainDof& c) {
  return Vec3(c.axis[3], c.axis[4], c.axis[5]);
}

// Adds sign · f(dof) to row[dof] for every dof of the chain.
template <class F>
void add_chain(std::span<Real> row, const model::LowPhyScene& scene, std::span<const Real> axes,
               std::span<const uint64_t> chain, F&& f) {
  ChainDofIter it(scene, axes, chain);
  while (auto c = it.next()) {
    check_index(c->dof, row.size(), "Jacobian row");
    row[c->dof] += f(*c);
  }
}

// Hamilton product of (x, y, z, w) quaternions.
std::array<Real, 4> qmul(const std::array<Real, 4>& p, const std::array<Real, 4>& q) {
  return {p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1],
          p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0],
          p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3],
          p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2]};
}

Vec3 tangent_helper(const Vec3& n) {
  return std::fabs(n.x()) < Real(0.9) ? Vec3::UnitX() : Vec3::UnitY();
}

}  // namespace

void jacobian_dof_rows(std::span<Real> row, const ChainPair& s, const Vec3& a, const Vec3& b,
                       const Vec3& n) {
  const Vec3 na = n.cross(a), bn = b.cross(n);
  add_chain(row, s.scene, s.dof_world_axes, s.chain_a,
            [&](const ChainDof& c) { return angular(c).dot(na) - linear(c).dot(n); });
  add_chain(row, s.scene, s.dof_world_axes, s.chain_b,
            [&](const ChainDof& c) { return angular(c).dot(bn) + linear(c).dot(n); });
}

void jacobian_rows_for_chain(std::span<Real> row, const ChainPair& s, const std::array<Real, 4>& a,
                             const std::array<Real, 4>& q, const Vec3& e, Real c) {
  auto g = [&](const ChainDof& d) {
    std::array<Real, 4> dq = qmul(q, {d.axis[0], d.axis[1], d.axis[2], 0});
    for (Real& x : dq) x *= Real(0.5);
    const std::array<Real, 4> r = qmul(dq, a);
    return e.x() * r[0] + e.y() * r[1] + e.z() * r[2];
  };
  add_chain(row, s.scene, s.dof_world_axes, s.chain_a, [&](const ChainDof& d) { return c * g(d); });
  add_chain(row, s.scene, s.dof_world_axes, s.chain_b,
            [&](const ChainDof& d) { return -(c * g(d)); });
}

std::pair<Vec3, Vec3> frame_from_direction(const Vec3& n) {
  const Vec3 t1 = n.cross(tangent_helper(n)).normalized();
  return {t1, n.cross(t1)};
}

void friction_cone_directions(const Vec3& n, std::size_t count, std::vector<Vec3>& out) {
  out.clear();
  if (count == 0) return;
  const Vec3 t = n.cross(tangent_helper(n)).normalized();
  const Vec3 nt = n.cross(t);
  const Real nd = n.dot(t);
  for (std::size_t k = 0; k < count; ++k) {
    const Real angle = Real(k) * std::numbers::pi_v<Real> / Real(count);
    const Real cs = std::cos(angle), sn = std::sin(angle);
    // Rodrigues: t cosθ + (n × t) sinθ + n (n · t)(1 − cosθ).
    out.push_back(t * cs + nt * sn + n * (nd * (1 - cs)));
  }
}

ContactRowFrame init_contact_row_frame(const ContactRowSource& s) {
  ContactRowFrame f;
  f.id = s.id;
  f.pair = s.pair;
  // Written through a named moment: a comma initialiser fed the cross
  // product's temporary to a four-wide load that read past its three floats.
  const Vec3 moment = s.point.cross(s.direction);
  f.row.head<3>() = moment;
  f.row.tail<3>() = s.direction;
  return f;
}

}  // namespace kavelune_core

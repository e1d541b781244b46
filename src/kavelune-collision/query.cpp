#include "kavelune-collision/query.h"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "kavel-utils/fatal.h"
#include "kavelune-collision/report.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/model/apparent_model.h"

namespace kavelune_collision {

GeomQueryTables GeomQueryTables::of(const kavelune_hl::ApparentModel& model) {
  GeomQueryTables t;
  for (const auto& m : model.low_geometry_maps) {
    t.geom_colliders.emplace_back(m.first_collider, m.collider_count);
  }
  t.collider_geom = model.collider_geoms;
  for (const auto& g : model.geoms) t.geom_link.push_back(g.link);
  return t;
}

GeomMap geom_map(const kavelune_core::AnySet& model) {
  return model.get<GeomQueryTables>().map();
}

using kavel_utils::fatal;
using kavelune_core::AnySet;
namespace km = kavelune_core::model;

namespace {

std::optional<QueryError> check_geom(const GeomMap& map, Index g) {
  if (g < map.geom_colliders.size()) return std::nullopt;
  return QueryError{
      fmt::format("geom index {} is out of range (num_geoms = {})", g, map.geom_colliders.size())};
}

// The link owning a collider's geom, if it has one.
std::optional<Index> collider_link(const GeomMap& map, Index collider) {
  if (collider >= map.collider_geom.size()) return std::nullopt;
  const Index g = map.collider_geom[collider];
  if (g == kNone || g >= map.geom_link.size()) return std::nullopt;
  return map.geom_link[g];
}

}  // namespace

std::expected<bool, QueryError> is_colliding(const GeomMap& map, const AnySet& world, Index a,
                                             Index b) {
  if (auto e = check_geom(map, a)) return std::unexpected(*e);
  if (auto e = check_geom(map, b)) return std::unexpected(*e);
  const ContactData& data = world.get_data<ContactData>();
  const auto [fa, na] = map.geom_colliders[a];
  const auto [fb, nb] = map.geom_colliders[b];
  for (Index i = fa; i < fa + na; ++i) {
    for (Index j = fb; j < fb + nb; ++j) {
      if (i == j) continue;  // a collider never touches itself
      if (data.pair_map.contains(OrderedPair::make(i, j))) return true;
    }
  }
  return false;
}

std::uint64_t num_contacts(const AnySet& world) {
  return world.get_data<ContactData>().contacts.size();
}

std::expected<void, QueryError> contacting_geoms(const GeomMap& map, const AnySet& world, Index g,
                                                 std::vector<Index>& out) {
  out.clear();
  if (auto e = check_geom(map, g)) return std::unexpected(*e);
  const ContactReport& report = world.get_data<ContactReport>();
  if (!report.contacting_geoms) return {};
  const ContactData& data = world.get_data<ContactData>();
  const ColliderContactIndex& index = *report.contacting_geoms;
  const auto [first, count] = map.geom_colliders[g];
  for (Index i = first; i < first + count; ++i) {
    const auto* ends = index.heads.find(i);
    if (ends == nullptr) continue;
    for (Index n = ends->head; n < index.nodes.size(); n = index.nodes[n].next) {
      const Index c = index.nodes[n].contact;
      kavel_utils::check_index(c, data.contacts.size(), "contact");
      const Contact& ct = data.contacts[c];
      const Index other = ct.collider_a == i ? ct.collider_b : ct.collider_a;
      kavel_utils::check_index(other, map.collider_geom.size(), "collider to geom");
      const Index q = map.collider_geom[other];
      if (q != kNone && q != g) out.push_back(q);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return {};
}

std::expected<void, QueryError> link_net_contact_forces(const GeomMap& map, const AnySet& model,
                                                        const AnySet& world,
                                                        std::span<const Index> links,
                                                        std::span<Real> out) {
  if (out.size() != 6 * links.size()) {
    return std::unexpected(
        QueryError{fmt::format("out must hold {} values, got {}", 6 * links.size(), out.size())});
  }
  const auto& scene = model.get<km::LowPhyScene>();
  const std::size_t L = scene.links.size();
  for (Index l : links) {
    if (l >= L) {
      return std::unexpected(
          QueryError{fmt::format("link index {} is out of range (num_links = {})", l, L)});
    }
  }
  std::fill(out.begin(), out.end(), Real(0));
  const ContactReport* report = world.try_get<ContactReport>();
  if (report == nullptr || !report->contact_forces) return {};
  const ContactData* data = world.try_get<ContactData>();
  if (data == nullptr) return {};

  const auto& transforms = world.get_data<kavelune_core::data::GlobalTransforms>();
  const auto* inertias = km::override_or_model<km::LinkInertias>(model, world);
  std::vector<Index> slot(L, kNone);
  std::vector<Vec3> com(links.size(), Vec3::Zero());
  for (std::size_t k = 0; k < links.size(); ++k) {
    const Index l = links[k];
    slot[l] = k;
    kavel_utils::check_index(l, transforms.items.size(), "link transform");
    const auto& t = transforms.items[l];
    Vec3 local = Vec3::Zero();
    if (inertias != nullptr && l < inertias->items.size()) {
      const auto& in = inertias->items[l];
      if (!(std::fabs(in.mass) < Real(1.1920929e-7))) local = in.first_moment() / in.mass;
    }
    com[k] = t.E.transpose() * local + t.r;
  }

  const auto& f = report->contact_forces->forces;
  const auto& tq = report->contact_forces->torques;
  const std::size_t n = std::min({data->entries.size(), f.size(), tq.size()});
  auto add = [&](Index collider, const Vec3& point, const Vec3& force, const Vec3& torque,
                 Real sign) {
    const auto l = collider_link(map, collider);
    if (!l || *l >= L || slot[*l] == kNone) return;
    const Index s = slot[*l];
    const Vec3 m = (point - com[s]).cross(force) + torque;
    for (int i = 0; i < 3; ++i) {
      out[6 * s + i] += sign * force[i];
      out[6 * s + 3 + i] += sign * m[i];
    }
  };
  for (std::size_t j = 0; j < n; ++j) {
    const Index c = data->entries[j].contact;
    if (c >= data->contacts.size()) fatal("invalid contact index");
    const Contact& ct = data->contacts[c];
    add(ct.collider_b, ct.point + ct.depth * ct.normal, f[j], tq[j], 1);
    add(ct.collider_a, ct.point, f[j], tq[j], -1);
  }
  return {};
}

}  // namespace kavelune_collision

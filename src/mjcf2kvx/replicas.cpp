// The replica registry and the replicate pass over the sections that name
// copied elements.

#include "mjcf2kvx/replicas.h"

namespace mjcf2kvx {

void ReplicaRegistry::record_link_tree(const bsd::Link& link, const std::string& suffix) {
  if (link.name) record_suffix(Bodies, *link.name, suffix);
  for (const auto& j : link.joints)
    if (j.name) record_suffix(Joints, *j.name, suffix);
  for (const auto& g : link.geoms)
    if (g.name) record_suffix(Geoms, *g.name, suffix);
  for (const auto& s : link.sites)
    if (s.name) record_suffix(Sites, *s.name, suffix);
  for (const auto& c : link.children) record_link_tree(c, suffix);
}

std::vector<std::string> ReplicaRegistry::copy_suffixes(Table t, const std::string& name) const {
  const auto it = tables_[t].find(name);
  if (it == tables_[t].end()) return {};
  std::vector<std::vector<std::string>> groups;
  std::size_t longest = 0;
  for (const std::string& s : it->second) {
    std::vector<std::string> inner = copy_suffixes(t, name + s);
    if (inner.empty()) {
      groups.push_back({s});
    } else {
      for (auto& x : inner) x = s + x;
      groups.push_back(std::move(inner));
    }
    longest = std::max(longest, groups.back().size());
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < longest; ++i)
    for (const auto& g : groups)
      if (i < g.size()) out.push_back(g[i]);
  return out;
}

bool ReplicaRegistry::any_copied() const {
  return !tables_[Bodies].empty() || !tables_[Joints].empty() || !tables_[Geoms].empty() ||
         !tables_[Sites].empty();
}

namespace {

using Table = ReplicaRegistry::Table;

void add(std::optional<std::string>& name, const std::string& s) {
  if (name) *name += s;
}

// Copies of one item per suffix of its single reference, in place.
template <class T, class Lookup, class Rename>
void expand_single(std::vector<T>& list, Lookup lookup, Rename rename) {
  std::vector<T> out;
  out.reserve(list.size());
  for (T& item : list) {
    const std::vector<std::string> suffixes = lookup(item);
    if (suffixes.empty()) {
      out.push_back(std::move(item));
      continue;
    }
    for (const std::string& s : suffixes) {
      T copy = item;
      rename(copy, s);
      out.push_back(std::move(copy));
    }
  }
  list = std::move(out);
}

// Copies of one item over the suffixes of its two references: paired when
// both lists are equal (the references lie in the same copied subtree),
// crossed otherwise. `rename(copy, a, b, paired)` adds a to the first
// reference and b to the second (either may be empty).
template <class T, class Lookup, class Rename>
void expand_pair(std::vector<T>& list, Lookup lookup, Rename rename) {
  std::vector<T> out;
  out.reserve(list.size());
  for (T& item : list) {
    const auto [a, b] = lookup(item);
    auto push = [&](const std::string& x, const std::string& y, bool paired = false) {
      T copy = item;
      rename(copy, x, y, paired);
      out.push_back(std::move(copy));
    };
    if (a.empty() && b.empty()) {
      out.push_back(std::move(item));
    } else if (b.empty()) {
      for (const auto& x : a) push(x, "");
    } else if (a.empty()) {
      for (const auto& y : b) push("", y);
    } else if (a == b) {
      for (const auto& s : a) push(s, s, true);
    } else {
      for (const auto& x : a)
        for (const auto& y : b) push(x, y);
    }
  }
  list = std::move(out);
}

std::string& target_name(bsd::ActuatorTarget& t) {
  return std::visit([](auto& v) -> std::string& { return v.value; }, t.value);
}

Table actuator_table(const bsd::ActuatorTarget& t) {
  if (std::holds_alternative<bsd::ActuatorTarget::Tendon>(t.value)) return ReplicaRegistry::Tendons;
  if (std::holds_alternative<bsd::ActuatorTarget::Link>(t.value)) return ReplicaRegistry::Bodies;
  return ReplicaRegistry::Joints;
}

std::string& object_name(bsd::ObjectType& o) {
  return std::visit([](auto& v) -> std::string& { return v.value; }, o.value);
}
Table object_table(const bsd::ObjectType& o) {
  if (std::holds_alternative<bsd::ObjectType::Geom>(o.value)) return ReplicaRegistry::Geoms;
  if (std::holds_alternative<bsd::ObjectType::Site>(o.value)) return ReplicaRegistry::Sites;
  return ReplicaRegistry::Bodies;
}

}  // namespace

void expand_replicated_references(bsd::World& world, ReplicaRegistry& r) {
  using R = ReplicaRegistry;
  // Tendons: the first node decides; every node takes the suffix.
  expand_single(
      world.tendon_set.joint_tendons,
      [&](const bsd::JointTendon& t) {
        return t.joints.empty() ? std::vector<std::string>{}
                                : r.copy_suffixes(R::Joints, t.joints.front().joint_name);
      },
      [&](bsd::JointTendon& t, const std::string& s) {
        if (t.name) r.record_suffix(R::Tendons, *t.name, s);
        add(t.name, s);
        for (auto& n : t.joints) n.joint_name += s;
      });
  expand_single(
      world.actuators,
      [&](bsd::Actuator& a) {
        return r.copy_suffixes(actuator_table(a.target), target_name(a.target));
      },
      [&](bsd::Actuator& a, const std::string& s) {
        if (a.name) r.record_suffix(R::Actuators, *a.name, s);
        add(a.name, s);
        target_name(a.target) += s;
      });

  auto& eq = world.equality_constraint_set;
  auto connect_refs = [](bsd::EqualityConnect& c) {
    return std::visit(
        [](auto& v) -> std::pair<std::string*, std::string*> {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, bsd::ConnectConstraintType::LinkAnchor>)
            return {&v.link_a, v.link_b ? &*v.link_b : nullptr};
          else
            return {&v.site_a, &v.site_b};
        },
        c.connect_type.value);
  };
  auto weld_refs = [](bsd::EqualityWeld& w) {
    return std::visit(
        [](auto& v) -> std::pair<std::string*, std::string*> {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, bsd::WeldConstraintType::LinkAnchor>)
            return {&v.link_a, v.link_b ? &*v.link_b : nullptr};
          else
            return {&v.site_a, &v.site_b};
        },
        w.weld_type.value);
  };
  auto pair_lookup = [&](Table t, std::pair<std::string*, std::string*> refs) {
    return std::pair{r.copy_suffixes(t, *refs.first),
                     refs.second ? r.copy_suffixes(t, *refs.second) : std::vector<std::string>{}};
  };
  // A paired copy of an equality takes the shared suffix once.
  auto pair_rename = [](auto& item, std::pair<std::string*, std::string*> refs,
                        const std::string& a, const std::string& b, bool paired) {
    add(item.name, paired ? a : a + b);
    *refs.first += a;
    if (refs.second) *refs.second += b;
  };
  expand_pair(
      eq.connects,
      [&](bsd::EqualityConnect& c) {
        const bool link =
            std::holds_alternative<bsd::ConnectConstraintType::LinkAnchor>(c.connect_type.value);
        return pair_lookup(link ? R::Bodies : R::Sites, connect_refs(c));
      },
      [&](bsd::EqualityConnect& c, const std::string& a, const std::string& b, bool paired) {
        pair_rename(c, connect_refs(c), a, b, paired);
      });
  expand_pair(
      eq.joints,
      [&](bsd::EqualityJoint& j) {
        return pair_lookup(R::Joints, {&j.joint_a, j.joint_b ? &*j.joint_b : nullptr});
      },
      [&](bsd::EqualityJoint& j, const std::string& a, const std::string& b, bool paired) {
        pair_rename(j, {&j.joint_a, j.joint_b ? &*j.joint_b : nullptr}, a, b, paired);
      });
  expand_pair(
      eq.welds,
      [&](bsd::EqualityWeld& w) {
        const bool link =
            std::holds_alternative<bsd::WeldConstraintType::LinkAnchor>(w.weld_type.value);
        return pair_lookup(link ? R::Bodies : R::Sites, weld_refs(w));
      },
      [&](bsd::EqualityWeld& w, const std::string& a, const std::string& b, bool paired) {
        pair_rename(w, weld_refs(w), a, b, paired);
      });

  auto& s = world.sensors;
  expand_single(
      s.subtree, [&](const bsd::SubtreeSensor& x) { return r.copy_suffixes(R::Bodies, x.link); },
      [](bsd::SubtreeSensor& x, const std::string& sfx) {
        add(x.name, sfx);
        x.link += sfx;
      });
  expand_single(
      s.frame,
      [&](bsd::FrameSensor& x) {
        return r.copy_suffixes(object_table(x.object_type), object_name(x.object_type));
      },
      [](bsd::FrameSensor& x, const std::string& sfx) {
        add(x.name, sfx);
        object_name(x.object_type) += sfx;
        if (auto* o = std::get_if<bsd::FrameSensorRef::Object>(&x.ref_frame.value))
          object_name(o->value) += sfx;
      });
  expand_single(
      s.joint, [&](const bsd::JointSensor& x) { return r.copy_suffixes(R::Joints, x.joint); },
      [](bsd::JointSensor& x, const std::string& sfx) {
        add(x.name, sfx);
        x.joint += sfx;
      });
  expand_single(
      s.touch, [&](const bsd::TouchSensor& x) { return r.copy_suffixes(R::Sites, x.site); },
      [](bsd::TouchSensor& x, const std::string& sfx) {
        add(x.name, sfx);
        x.site += sfx;
      });
  auto match_names = [](bsd::ContactSensor& c) -> std::array<std::string, 2>& {
    return std::visit([](auto& v) -> std::array<std::string, 2>& { return v.value; },
                      c.match_.value);
  };
  expand_pair(
      s.contact,
      [&](bsd::ContactSensor& c) {
        const Table t = std::holds_alternative<bsd::ContactMatch::GeomPair>(c.match_.value)
                            ? R::Geoms
                            : R::Bodies;
        auto& n = match_names(c);
        return std::pair{r.copy_suffixes(t, n[0]), r.copy_suffixes(t, n[1])};
      },
      // A contact sensor's name carries both suffixes, paired or not.
      [&](bsd::ContactSensor& c, const std::string& a, const std::string& b, bool) {
        add(c.name, a + b);
        auto& n = match_names(c);
        n[0] += a;
        n[1] += b;
      });
  expand_single(
      s.lidar, [&](const bsd::LidarSensor& x) { return r.copy_suffixes(R::Sites, x.site); },
      [](bsd::LidarSensor& x, const std::string& sfx) {
        add(x.name, sfx);
        x.site += sfx;
      });
  expand_pair(
      world.collision_ignores.link_pairs,
      [&](const std::array<std::string, 2>& p) {
        return std::pair{r.copy_suffixes(R::Bodies, p[0]), r.copy_suffixes(R::Bodies, p[1])};
      },
      [](std::array<std::string, 2>& p, const std::string& a, const std::string& b, bool) {
        p[0] += a;
        p[1] += b;
      });
}

}  // namespace mjcf2kvx

#include "mjcf-parser/defaults.h"

#include <tuple>

#include "brevant-scene-descriptor/merge.h"
#include "kavel-utils/fatal.h"
#include "mjcf-parser/tables/all.h"

namespace mjcf_parser {
namespace {

using kavel_utils::MergeMode;

// The fourteen element defaults of a class, in merge order.
constexpr auto kKinds = std::make_tuple(
    &DefaultClass::geom, &DefaultClass::joint, &DefaultClass::light, &DefaultClass::mesh,
    &DefaultClass::material, &DefaultClass::general, &DefaultClass::motor, &DefaultClass::position,
    &DefaultClass::velocity, &DefaultClass::adhesion, &DefaultClass::camera, &DefaultClass::site,
    &DefaultClass::tendon, &DefaultClass::equality);

template <class R>
void keep_merge(R& dst, R&& src) {
  if (!brevant_scene_descriptor::merge(dst, std::move(src), MergeMode::KeepExisting)) {
    kavel_utils::fatal("unreachable");
  }
}

MjcfError invalid_class(const std::string& name) {
  return MjcfError::validation("invalid class " + name);
}

// The nested classes of `list`, resolved against `parent`, in pre-order.
std::expected<std::vector<DefaultClass>, MjcfError> resolve(std::vector<DefaultClass> list,
                                                            const DefaultClass& parent) {
  std::vector<DefaultClass> out;
  for (DefaultClass& d : list) {
    if (!d.class_) {
      return std::unexpected(
          MjcfError::validation("class must be specified on non-top default element " + d.info));
    }
    inherit_mjcf_default_class(d, parent);
    std::vector<DefaultClass> nested = std::move(d.children);
    d.children.clear();
    auto sub = resolve(std::move(nested), d);
    if (!sub) return std::unexpected(std::move(sub.error()));
    out.push_back(std::move(d));
    append_mjcf_list(out, std::move(*sub));
  }
  return out;
}

// Fills `e` from the element default `kind` of its class: its own `class`,
// else `inherited`, else the top-level class.
template <class T>
std::expected<void, MjcfError> fill(T& e, const OptText& own, const OptText& inherited,
                                    const DefaultClassTree& tree,
                                    std::optional<T> DefaultClass::*kind) {
  auto cls = tree.find(own ? own : inherited);
  if (!cls) return std::unexpected(std::move(cls.error()));
  if (*cls == nullptr || !((**cls).*kind)) return {};
  T copy = *((**cls).*kind);
  keep_merge(e, std::move(copy));
  return {};
}

std::expected<void, MjcfError> apply_nodes(std::vector<BodyChild>& nodes, const OptText& cls,
                                           const DefaultClassTree& tree);

std::expected<void, MjcfError> apply_body(Body& b, const OptText& cls,
                                          const DefaultClassTree& tree) {
  const OptText& mine = b.child_class ? b.child_class : cls;
  if (auto r = apply_nodes(b.child_nodes, mine, tree); !r) return r;
  for (Joint& j : b.joints) {
    if (auto r = fill(j, j.class_, mine, tree, &DefaultClass::joint); !r) return r;
  }
  return {};
}

std::expected<void, MjcfError> apply_nodes(std::vector<BodyChild>& nodes, const OptText& cls,
                                           const DefaultClassTree& tree) {
  for (BodyChild& n : nodes) {
    auto r = std::visit(
        [&](auto& item) -> std::expected<void, MjcfError> {
          auto& v = item.value;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Body>) {
            return apply_body(v, cls, tree);
          } else if constexpr (std::is_same_v<V, Frame>) {
            return apply_nodes(v.nodes, v.childclass ? v.childclass : cls, tree);
          } else if constexpr (std::is_same_v<V, Replicate>) {
            return apply_nodes(v.child_nodes, cls, tree);
          } else if constexpr (std::is_same_v<V, Geom>) {
            return fill(v, v.class_, cls, tree, &DefaultClass::geom);
          } else if constexpr (std::is_same_v<V, Site>) {
            return fill(v, v.class_, cls, tree, &DefaultClass::site);
          } else if constexpr (std::is_same_v<V, Camera>) {
            return fill(v, v.class_, cls, tree, &DefaultClass::camera);
          } else if constexpr (std::is_same_v<V, Light>) {
            return fill(v, v.class_, cls, tree, &DefaultClass::light);
          } else {
            return {};  // gsplat and attach take no defaults
          }
        },
        n.value);
    if (!r) return r;
  }
  return {};
}

// The direct completion of an equality constraint from an `Equality` default.
template <class E>
void complete_equality(E& e, const Equality& d) {
  if (!e.name) e.name = d.name;
  if (!e.class_) e.class_ = d.class_;
  if (!e.active) e.active = d.active;
  if (!e.solref) e.solref = d.solref;
  if (!e.solimp) e.solimp = d.solimp;
}

template <class E>
std::expected<void, MjcfError> apply_equality(E& e, const DefaultClassTree& tree) {
  auto cls = tree.find(e.class_);
  if (!cls) return std::unexpected(std::move(cls.error()));
  if (*cls != nullptr && (**cls).equality) complete_equality(e, *(**cls).equality);
  return {};
}

// A fixed tendon takes the tendon attributes, never its name, class or joints.
std::expected<void, MjcfError> apply_tendon(Fixed& f, const DefaultClassTree& tree) {
  auto cls = tree.find(f.class_);
  if (!cls) return std::unexpected(std::move(cls.error()));
  if (*cls == nullptr || !(**cls).tendon) return {};
  TendonAttrs own;
  own.group = std::move(f.group);
  own.limited = std::move(f.limited);
  own.range = std::move(f.range);
  own.solreflimit = std::move(f.solreflimit);
  own.solimplimit = std::move(f.solimplimit);
  own.frictionloss = std::move(f.frictionloss);
  own.solreffriction = std::move(f.solreffriction);
  own.solimpfriction = std::move(f.solimpfriction);
  own.margin = std::move(f.margin);
  own.width = std::move(f.width);
  own.material = std::move(f.material);
  own.rgba = std::move(f.rgba);
  own.springlength = std::move(f.springlength);
  own.stiffness = std::move(f.stiffness);
  own.damping = std::move(f.damping);
  own.info = std::move(f.info);
  TendonAttrs copy = *(**cls).tendon;
  keep_merge(own, std::move(copy));
  f.group = std::move(own.group);
  f.limited = std::move(own.limited);
  f.range = std::move(own.range);
  f.solreflimit = std::move(own.solreflimit);
  f.solimplimit = std::move(own.solimplimit);
  f.frictionloss = std::move(own.frictionloss);
  f.solreffriction = std::move(own.solreffriction);
  f.solimpfriction = std::move(own.solimpfriction);
  f.margin = std::move(own.margin);
  f.width = std::move(own.width);
  f.material = std::move(own.material);
  f.rgba = std::move(own.rgba);
  f.springlength = std::move(own.springlength);
  f.stiffness = std::move(own.stiffness);
  f.damping = std::move(own.damping);
  f.info = std::move(own.info);
  return {};
}

}  // namespace

std::expected<const DefaultClass*, MjcfError> DefaultClassTree::find(const OptText& name) const {
  if (!name) {
    if (!top) return nullptr;
    auto it = classes.find(*top);
    if (it == classes.end()) kavel_utils::fatal("invalid top default class");
    return &it->second;
  }
  auto it = classes.find(*name);
  if (it == classes.end()) return std::unexpected(invalid_class(*name));
  return &it->second;
}

void inherit_mjcf_default_class(DefaultClass& heir, DefaultClass parent) {
  if (!heir.class_) heir.class_ = std::move(parent.class_);
  append_mjcf_list(heir.children, std::move(parent.children));
  std::apply(
      [&](auto... kind) {
        (
            [&] {
              auto& mine = heir.*kind;
              auto& theirs = parent.*kind;
              if (!theirs) return;
              if (!mine) {
                mine = std::move(theirs);
                return;
              }
              keep_merge(*mine, std::move(*theirs));
            }(),
            ...);
      },
      kKinds);
}

std::expected<DefaultClassTree, MjcfError> build_mjcf_default_tree(std::vector<DefaultClass> tops) {
  DefaultClassTree tree;
  if (tops.empty()) return tree;
  for (DefaultClass& d : tops) {
    if (!d.class_) d.class_ = "main";
    std::vector<DefaultClass> nested = std::move(d.children);
    d.children.clear();
    auto resolved = resolve(std::move(nested), d);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    d.children = std::move(*resolved);
  }
  DefaultClass acc = std::move(tops[0]);
  for (std::size_t i = 1; i < tops.size(); ++i) {
    DefaultClass& next = tops[i];
    if (*next.class_ != *acc.class_) {
      return std::unexpected(
          MjcfError::validation("the class on top-level default is inconsistency"));
    }
    inherit_mjcf_default_class(next, std::move(acc));
    acc = std::move(next);
  }
  std::vector<DefaultClass> nested = std::move(acc.children);
  acc.children.clear();
  for (DefaultClass& d : nested) {
    if (!d.class_) kavel_utils::fatal("missing class attribute on default");
    std::string name = *d.class_;
    if (!tree.classes.emplace(name, std::move(d)).second) {
      return std::unexpected(MjcfError::validation("duplicated default class " + name));
    }
  }
  std::string name = *acc.class_;
  if (!tree.classes.emplace(name, std::move(acc)).second) {
    return std::unexpected(MjcfError::validation("duplicated default class " + name));
  }
  tree.top = std::move(name);
  return tree;
}

std::expected<void, MjcfError> merge_mjcf_actuator_defaults(std::vector<Actuator>& sections,
                                                            const DefaultClassTree& tree) {
  const OptText none;
  for (Actuator& a : sections) {
    for (ActuatorItem& item : a.actuators) {
      auto r = std::visit(
          [&](auto& it) -> std::expected<void, MjcfError> {
            auto& v = it.value;
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, General>) {
              return fill(v, v.class_, none, tree, &DefaultClass::general);
            } else if constexpr (std::is_same_v<V, Motor>) {
              return fill(v, v.class_, none, tree, &DefaultClass::motor);
            } else if constexpr (std::is_same_v<V, Position>) {
              return fill(v, v.class_, none, tree, &DefaultClass::position);
            } else if constexpr (std::is_same_v<V, Velocity>) {
              return fill(v, v.class_, none, tree, &DefaultClass::velocity);
            } else {
              return fill(v, v.class_, none, tree, &DefaultClass::adhesion);
            }
          },
          item.value);
      if (!r) return r;
    }
  }
  return {};
}

std::expected<void, MjcfError> apply_mjcf_defaults(Mujoco& model, const DefaultClassTree& tree) {
  const OptText none;
  for (WorldBody& w : model.bodies) {
    if (auto r = apply_body(w.body, w.body.child_class ? w.body.child_class : none, tree); !r) {
      return r;
    }
  }
  if (auto r = merge_mjcf_actuator_defaults(model.actuator, tree); !r) return r;
  for (EqualitySet& s : model.equality) {
    for (auto& e : s.connect)
      if (auto r = apply_equality(e, tree); !r) return r;
    for (auto& e : s.joint)
      if (auto r = apply_equality(e, tree); !r) return r;
    for (auto& e : s.weld)
      if (auto r = apply_equality(e, tree); !r) return r;
  }
  for (Tendon& t : model.tendon) {
    for (Fixed& f : t.fixed)
      if (auto r = apply_tendon(f, tree); !r) return r;
  }
  for (Asset& a : model.asset) {
    for (Material& m : a.materials)
      if (auto r = fill(m, m.class_, none, tree, &DefaultClass::material); !r) return r;
    for (Mesh& m : a.meshes)
      if (auto r = fill(m, m.class_, none, tree, &DefaultClass::mesh); !r) return r;
  }
  return {};
}

std::expected<void, MjcfError> check_mjcf_default_names(const DefaultClass& d) {
  auto named = [&](const auto& kind, std::string_view what) -> std::optional<MjcfError> {
    if (kind && kind->name) {
      return MjcfError::validation("name should not be set when use " + std::string(what) +
                                   " under default element " + d.info);
    }
    return std::nullopt;
  };
  for (auto e : {named(d.material, "material"), named(d.joint, "joint"), named(d.geom, "geom"),
                 named(d.light, "light"), named(d.motor, "motor"), named(d.general, "general"),
                 named(d.position, "position"), named(d.adhesion, "adhesion"),
                 named(d.velocity, "velocity"), named(d.camera, "camera"), named(d.site, "site")}) {
    if (e) return std::unexpected(std::move(*e));
  }
  return {};
}

std::optional<Compiler> merge_mjcf_compiler_elements(const Mujoco& model) {
  if (model.compiler.empty()) return std::nullopt;
  return merge_mjcf_sections(std::span<const Compiler>(model.compiler));
}

template <class R>
R merge_mjcf_sections(std::span<const R> sections) {
  if (sections.empty()) return R{};
  R acc = sections.front();
  for (const R& s : sections.subspan(1)) {
    R copy = s;
    if (!brevant_scene_descriptor::merge(acc, std::move(copy), MergeMode::Override)) {
      kavel_utils::fatal("unreachable");
    }
  }
  return acc;
}

template Compiler merge_mjcf_sections(std::span<const Compiler>);
template MjcfOption merge_mjcf_sections(std::span<const MjcfOption>);
template Visual merge_mjcf_sections(std::span<const Visual>);
template SensorSet merge_mjcf_sections(std::span<const SensorSet>);
template Contact merge_mjcf_sections(std::span<const Contact>);
template EqualitySet merge_mjcf_sections(std::span<const EqualitySet>);
template Tendon merge_mjcf_sections(std::span<const Tendon>);
template Custom merge_mjcf_sections(std::span<const Custom>);
template Extension merge_mjcf_sections(std::span<const Extension>);

}  // namespace mjcf_parser

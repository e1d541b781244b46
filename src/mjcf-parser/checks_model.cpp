// The model check: element checks in their fixed order, sensors, keyframe
// lengths, the name registries and splat asset references.

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "brevant-scene-descriptor/reflect/debug.h"
#include "mjcf-parser/checks.h"
#include "mjcf-parser/defaults.h"
#include "mjcf-parser/lists.h"
#include "mjcf-parser/tables/all.h"

namespace mjcf_parser {
namespace {

std::unexpected<MjcfError> fail(std::string message) {
  return std::unexpected(MjcfError::validation(std::move(message)));
}

bool finite_positive(float v) {
  return std::isfinite(v) && v > 0;
}

// The common tests of sensors with one target: target, noise, cutoff.
Check check_target_sensor(std::string_view attr, const std::string& target, const OptF32& noise,
                          const OptF32& cutoff, const std::string& tag) {
  if (target.empty()) return fail(std::string(attr) + " should not be empty " + tag);
  if (noise && !(*noise >= 0)) return fail("noise should not be negative " + tag);
  if (cutoff && !(*cutoff >= 0)) return fail("cutoff should not be negative " + tag);
  return {};
}

Check check_sensor(const SensorSite& s) {
  return check_target_sensor("site", s.site, s.noise, s.cutoff, s.info);
}
Check check_sensor(const SensorJoint& s) {
  return check_target_sensor("joint", s.joint, s.noise, s.cutoff, s.info);
}
Check check_sensor(const SensorTendon& s) {
  return check_target_sensor("tendon", s.tendon, s.noise, s.cutoff, s.info);
}
Check check_sensor(const SensorActuator& s) {
  return check_target_sensor("actuator", s.actuator, s.noise, s.cutoff, s.info);
}
Check check_sensor(const SensorBody& s) {
  return check_target_sensor("body", s.body, s.noise, s.cutoff, s.info);
}
Check check_sensor(const SensorFrame& s) {
  if (s.object_name.empty()) return fail("objname should not be empty " + s.info);
  if (s.ref_name && s.ref_name->empty()) return fail("refname should not be empty " + s.info);
  if (s.noise && !(*s.noise >= 0)) return fail("noise should not be negative " + s.info);
  if (s.cutoff && !(*s.cutoff >= 0)) return fail("cutoff should not be negative " + s.info);
  if (s.ref_type.has_value() != s.ref_name.has_value()) {
    std::string form;
    brevant_scene_descriptor::reflect::debug_value(form, s);
    return fail("reftype and refname should be set togethor " + form);
  }
  return {};
}
Check check_sensor(const SensorGeom& s) {
  if (s.noise && !(*s.noise >= 0)) return fail("noise should not be negative " + s.info);
  if (s.cutoff && !(*s.cutoff >= 0)) return fail("cutoff should not be negative " + s.info);
  if (s.geom1.has_value() == s.body1.has_value()) {
    return fail("exactly one of geom1 and body1 should be set " + s.info);
  }
  if (s.geom2.has_value() == s.body2.has_value()) {
    return fail("exactly one of geom2 and body2 should be set " + s.info);
  }
  const std::pair<const OptText*, const char*> names[] = {
      {&s.geom1, "geom1"}, {&s.geom2, "geom2"}, {&s.body1, "body1"}, {&s.body2, "body2"}};
  for (const auto& [v, what] : names)
    if (*v && (*v)->empty()) return fail(std::string(what) + " should not be empty " + s.info);
  return {};
}
Check check_sensor(const SensorContact& s) {
  if (s.geom1 && !s.geom2) return fail("geom2 must be set if geom1 is set");
  if (!s.geom1 && s.body1 && !s.body2) return fail("body2 must be set if body1 is set");
  if (!s.geom1 && !s.body1 && s.subtree1 && !s.subtree2) {
    return fail("subtree2 must be set if subtree1 is set");
  }
  bool mixed = false;
  if (s.geom1) {
    mixed = s.body1 || s.body2 || s.subtree1 || s.subtree2 || s.site;
  } else if (s.body1) {
    mixed = s.geom2 || s.subtree1 || s.subtree2 || s.site;
  } else if (s.subtree1) {
    mixed = s.geom2 || s.body2 || s.site;
  } else if (s.site) {
    mixed = s.geom2 || s.body2 || s.subtree2;
  }
  if (mixed)
    return fail("geom,body,subtree,site cannot be set together in contact sensor " + s.info);
  return {};
}
Check check_sensor(const SensorLidar& s) {
  if (s.site.empty()) return fail("site should not be empty " + s.info);
  if (s.asset.empty()) return fail("asset should not be empty " + s.info);
  if (s.hz && !finite_positive(*s.hz))
    return fail("lidar hz must be a positive finite value " + s.info);
  return {};
}

// One registry per kind of named element: the first element of a name wins
// and a second one fails, citing the first element's tag, then its own.
class NameRegistry {
 public:
  explicit NameRegistry(std::string_view kind) : kind_(kind) {}
  Check add(const std::string& name, const std::string& info) {
    auto [it, fresh] = seen_.emplace(name, &info);
    if (fresh) return {};
    return fail("Duplicate " + std::string(kind_) + " name found: `" + name + "`, " + *it->second +
                " and " + info);
  }
  Check add(const OptText& name, const std::string& info) {
    return name ? add(*name, info) : Check{};
  }

 private:
  std::string_view kind_;
  std::unordered_map<std::string, const std::string*> seen_;
};

Check register_mjcf_body_tree_names(const Mujoco& m) {
  NameRegistry body("body"), joint("joint"), frame("frame"), geom("geom"), site("site"),
      gsplat("gsplat"), light("light"), camera("camera");
  std::vector<const BodyChild*> stack = collect_mjcf_worldbody_children(m.bodies);
  while (!stack.empty()) {
    const BodyChild* n = stack.back();
    stack.pop_back();
    auto r = std::visit(
        [&](const auto& item) -> Check {
          const auto& v = item.value;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Body>) {
            if (auto e = body.add(v.name, v.info); !e) return e;
            for (const Joint& j : v.joints)
              if (auto e = joint.add(j.name, j.info); !e) return e;
            if (v.free_joint)
              if (auto e = joint.add(v.free_joint->name, v.free_joint->info); !e) return e;
            for (const BodyChild& c : v.child_nodes) stack.push_back(&c);
            return {};
          } else if constexpr (std::is_same_v<V, Frame>) {
            if (auto e = frame.add(v.name, v.info); !e) return e;
            for (const BodyChild& c : v.nodes) stack.push_back(&c);
            return {};
          } else if constexpr (std::is_same_v<V, Geom>) {
            return geom.add(v.name, v.info);
          } else if constexpr (std::is_same_v<V, Site>) {
            return site.add(v.name, v.info);
          } else if constexpr (std::is_same_v<V, GaussianSplat>) {
            return gsplat.add(v.name, v.info);
          } else if constexpr (std::is_same_v<V, Light>) {
            return light.add(v.name, v.info);
          } else if constexpr (std::is_same_v<V, Camera>) {
            return camera.add(v.name, v.info);
          } else {
            return {};  // names inside a replicate, and attach, are not registered
          }
        },
        n->value);
    if (!r) return r;
  }
  return {};
}

// The SensorSet table's rows, each list with its element key.
template <class F>
Check for_each_sensor_list(const SensorSet& s, F&& f) {
  Check result;
  std::apply(
      [&](const auto&... row) { ((result = result ? f(row.key, s.*(row.member)) : result), ...); },
      Table<SensorSet>::rows());
  return result;
}

Check register_mjcf_sensor_names(const Mujoco& m) {
  NameRegistry reg("sensor");
  for (const SensorSet& s : m.sensor) {
    auto r = for_each_sensor_list(s, [&](std::string_view key, const auto& list) -> Check {
      if (key == "jointpos" || key == "tendonpos" || key == "actuatorpos") return {};
      for (const auto& sensor : list)
        if (auto e = reg.add(sensor.name, sensor.info); !e) return e;
      return {};
    });
    if (!r) return r;
  }
  return {};
}

Check register_mjcf_asset_names(const Mujoco& m) {
  NameRegistry mesh("mesh"), texture("texture"), material("material"), hfield("hfield"),
      gsplat("gsplat asset"), model("model"), lidar("lidar asset");
  for (const Asset& a : m.asset) {
    for (const Mesh& x : a.meshes) {
      auto n = mjcf_mesh_asset_name(x);
      if (!n) return std::unexpected(n.error());
      if (auto e = mesh.add(*n, x.info); !e) return e;
    }
    for (const Texture& x : a.textures) {
      auto n = mjcf_texture_asset_name(x);
      if (!n) return std::unexpected(n.error());
      // An unnamed skybox has no name to clash with: a robot file and the
      // scene that includes it often both bring one.
      if (n->empty()) continue;
      if (auto e = texture.add(*n, x.info); !e) return e;
    }
    for (const Material& x : a.materials) {
      // An unnamed material can be named by nothing: the compile drops it
      // with a warning.
      if (auto e = material.add(x.name, x.info); !e) return e;
    }
    for (const HField& x : a.hfields) {
      auto n = mjcf_hfield_asset_name(x);
      if (!n) return std::unexpected(n.error());
      if (auto e = hfield.add(*n, x.info); !e) return e;
    }
    for (const GaussianCloud& x : a.gaussian_clouds)
      if (auto e = gsplat.add(x.name, x.info); !e) return e;
    for (const Model& x : a.models)
      if (auto e = model.add(x.name, x.info); !e) return e;
    for (const LidarAsset& x : a.lidars)
      if (auto e = lidar.add(x.name, x.info); !e) return e;
  }
  return {};
}

Check check_mjcf_gsplat_assets(const Mujoco& m) {
  std::unordered_set<std::string_view> names;
  for (const Asset& a : m.asset)
    for (const GaussianCloud& g : a.gaussian_clouds) names.insert(g.name);
  std::vector<const BodyChild*> stack = collect_mjcf_worldbody_children(m.bodies);
  while (!stack.empty()) {
    const BodyChild* n = stack.back();
    stack.pop_back();
    if (const auto* b = std::get_if<Item<Body>>(&n->value)) {
      for (const BodyChild& c : b->value.child_nodes) stack.push_back(&c);
    } else if (const auto* r = std::get_if<Item<Replicate>>(&n->value)) {
      for (const BodyChild& c : r->value.child_nodes) stack.push_back(&c);
    } else if (const auto* f = std::get_if<Item<Frame>>(&n->value)) {
      for (const BodyChild& c : f->value.nodes) stack.push_back(&c);
    } else if (const auto* g = std::get_if<Item<GaussianSplat>>(&n->value)) {
      if (!names.contains(g->value.asset)) {
        return fail("gsplat '" + g->value.name.value_or("<unnamed>") +
                    "' references unknown asset '" + g->value.asset + "' " + g->value.info);
      }
    }
  }
  return {};
}

std::uint64_t count_nodes(const std::vector<BodyChild>& nodes, bool velocity) {
  std::uint64_t n = 0;
  for (const BodyChild& c : nodes) n += velocity ? count_mjcf_qvel(c) : count_mjcf_qpos(c);
  return n;
}

std::uint64_t count_dofs(const BodyChild& node, bool velocity) {
  if (const auto* b = std::get_if<Item<Body>>(&node.value)) {
    std::uint64_t n = 0;
    for (const Joint& j : b->value.joints) {
      switch (j.type_.value_or(JointType::Hinge)) {
        case JointType::Free:
          n += velocity ? 6 : 7;
          break;
        case JointType::Ball:
          n += velocity ? 3 : 4;
          break;
        default:
          n += 1;
      }
    }
    if (b->value.free_joint) n += velocity ? 6 : 7;
    return n + count_nodes(b->value.child_nodes, velocity);
  }
  if (const auto* f = std::get_if<Item<Frame>>(&node.value))
    return count_nodes(f->value.nodes, velocity);
  if (const auto* r = std::get_if<Item<Replicate>>(&node.value)) {
    return r->value.count * count_nodes(r->value.child_nodes, velocity);
  }
  return 0;
}

// `ctrl` against the number of actuators. The state lengths are parsed (a
// bad number fails here) but compared by the compiler, which lays them out.
Check check_mjcf_keyframe_lengths(const Mujoco& m) {
  if (m.keyframe.empty()) return {};
  std::uint64_t nu = 0;
  for (const Actuator& a : m.actuator) nu += a.actuators.size();
  for (const Keyframe& k : m.keyframe) {
    for (const Key& key : k.key) {
      for (const OptText* state : {&key.qpos, &key.qvel}) {
        if (*state)
          if (auto v = parse_mjcf_float_list(**state); !v) return std::unexpected(v.error());
      }
      if (!key.ctrl) continue;
      auto v = parse_mjcf_float_list(*key.ctrl);
      if (!v) return std::unexpected(v.error());
      if (v->size() != nu) {
        return fail("Keyframe " + key.name.value_or("") + " ctrl length " +
                    std::to_string(v->size()) + " does not match model actuators " +
                    std::to_string(nu));
      }
    }
  }
  return {};
}

}  // namespace

std::vector<const BodyChild*> collect_mjcf_worldbody_children(std::span<const WorldBody> worlds) {
  std::vector<const BodyChild*> out;
  out.reserve(4);
  for (const WorldBody& w : worlds)
    for (const BodyChild& c : w.body.child_nodes) out.push_back(&c);
  return out;
}

std::uint64_t count_mjcf_qpos(const BodyChild& node) {
  return count_dofs(node, false);
}
std::uint64_t count_mjcf_qvel(const BodyChild& node) {
  return count_dofs(node, true);
}

Check validate_mjcf_sensor_set(const SensorSet& s) {
  return for_each_sensor_list(s, [](std::string_view, const auto& list) -> Check {
    for (const auto& sensor : list)
      if (auto r = check_sensor(sensor); !r) return r;
    return {};
  });
}

Check validate_mjcf_sensor_sections(std::span<const SensorSet> sections) {
  for (const SensorSet& s : sections)
    if (auto r = validate_mjcf_sensor_set(s); !r) return r;
  return {};
}

Check validate_mjcf_lidar_asset(const LidarAsset& l) {
  const std::string& tag = l.info;
  if (l.name.empty()) return fail("name should not be empty " + tag);
  if (l.cutoff && !finite_positive(*l.cutoff)) {
    return fail("lidar cutoff must be a positive finite value " + tag);
  }
  if (l.reportrate) {
    if (!finite_positive(*l.reportrate)) {
      return fail("lidar reportrate must be a positive finite value " + tag);
    }
    if (l.hscan) return fail("lidar reportrate cannot be combined with hscan " + tag);
  }
  if (l.hzrange) {
    const auto [lo, hi] = *l.hzrange;
    if (!(finite_positive(lo) && std::isfinite(hi) && hi >= lo)) {
      return fail("lidar hzrange must contain two positive finite values in non-descending order " +
                  tag);
    }
  }
  auto finite_range = [&](const std::optional<Vec2>& r, const char* what) -> Check {
    if (r && !(std::isfinite((*r)[0]) && std::isfinite((*r)[1]))) {
      return fail(std::string("lidar ") + what + " must contain only finite values " + tag);
    }
    return {};
  };
  if (l.pattern == LidarPattern::Rings) {
    if (!l.reportrate && l.hscan == 0u)
      return fail("lidar rings hscan must be greater than zero " + tag);
    if (auto r = finite_range(l.hrange, "hrange"); !r) return r;
    if (!l.elevations || l.elevations->empty()) {
      return fail("lidar rings elevations must be non-empty " + tag);
    }
    for (const float e : *l.elevations)
      if (!std::isfinite(e))
        return fail("lidar rings elevations must contain only finite values " + tag);
    if (l.vscan || l.vrange) return fail("lidar rings cannot use vscan or vrange " + tag);
    return {};
  }
  if (!l.reportrate && l.hscan == 0u)
    return fail("lidar grid hscan must be greater than zero " + tag);
  if (l.vscan == 0u) return fail("lidar grid vscan must be greater than zero " + tag);
  if (auto r = finite_range(l.hrange, "hrange"); !r) return r;
  if (auto r = finite_range(l.vrange, "vrange"); !r) return r;
  if (l.elevations) return fail("lidar grid cannot use elevations " + tag);
  return {};
}

Check check_mjcf_model(const Mujoco& m, std::span<const DefaultClass> defaults) {
  for (const DefaultClass& d : defaults)
    if (auto r = check_mjcf_default_names(d); !r) return r;
  for (const Asset& a : m.asset)
    if (auto r = validate_mjcf_asset(a); !r) return r;
  for (const WorldBody& w : m.bodies)
    if (auto r = validate_mjcf_worldbody(w.body); !r) return r;
  for (const Actuator& a : m.actuator)
    for (const ActuatorItem& i : a.actuators)
      if (auto r = validate_mjcf_actuator_item(i); !r) return r;
  for (const Visual& v : m.visual)
    if (auto r = validate_mjcf_visual(v); !r) return r;
  for (const EqualitySet& e : m.equality) {
    for (const EqualityConnect& c : e.connect)
      if (auto r = validate_mjcf_connect(c); !r) return r;
    for (const EqualityWeld& w : e.weld)
      if (auto r = validate_mjcf_weld(w); !r) return r;
  }
  if (auto r = validate_mjcf_sensor_sections(m.sensor); !r) return r;
  if (auto r = check_mjcf_keyframe_lengths(m); !r) return r;
  if (auto r = register_mjcf_body_tree_names(m); !r) return r;
  {
    NameRegistry reg("actuator");
    for (const Actuator& a : m.actuator)
      for (const ActuatorItem& i : a.actuators) {
        auto r = std::visit([&](const auto& it) { return reg.add(it.value.name, it.value.info); },
                            i.value);
        if (!r) return r;
      }
  }
  if (auto r = register_mjcf_sensor_names(m); !r) return r;
  {
    NameRegistry reg("equality");
    for (const EqualitySet& e : m.equality) {
      for (const auto& x : e.joint)
        if (auto r = reg.add(x.name, x.info); !r) return r;
      for (const auto& x : e.connect)
        if (auto r = reg.add(x.name, x.info); !r) return r;
      for (const auto& x : e.weld)
        if (auto r = reg.add(x.name, x.info); !r) return r;
    }
  }
  {
    NameRegistry reg("contact exclude");
    for (const Contact& c : m.contact)
      for (const Exclude& x : c.exclude)
        if (auto r = reg.add(x.name, x.info); !r) return r;
  }
  {
    NameRegistry reg("tendon fixed");
    for (const Tendon& t : m.tendon)
      for (const Fixed& x : t.fixed)
        if (auto r = reg.add(x.name, x.info); !r) return r;
  }
  if (auto r = register_mjcf_asset_names(m); !r) return r;
  if (auto r = check_mjcf_gsplat_assets(m); !r) return r;
  {
    NameRegistry reg("keyframe key");
    for (const Keyframe& k : m.keyframe)
      for (const Key& x : k.key)
        if (auto r = reg.add(x.name, x.info); !r) return r;
  }
  {
    NameRegistry numeric("custom numeric"), text("custom text");
    for (const Custom& c : m.custom) {
      for (const Numeric& x : c.numeric)
        if (auto r = numeric.add(x.name, x.info); !r) return r;
      for (const Text& x : c.text)
        if (auto r = text.add(x.name, x.info); !r) return r;
    }
  }
  {
    NameRegistry reg("plugin instance");
    for (const Extension& e : m.extension)
      for (const PluginDeclear& p : e.plugin)
        for (const PluginInstance& x : p.instance)
          if (auto r = reg.add(x.name, x.info); !r) return r;
  }
  return {};
}

}  // namespace mjcf_parser

// The world's names as one table-driven walk: `names_of` lists, per record,
// the fields that hold a name and what kind of name it is.

#include <map>
#include <string>

#include "brevant-scene-descriptor/world_ops.h"

namespace brevant_scene_descriptor {
namespace {

// What a name field is: an item's own name, a reference to another item's
// name, or an asset name (a catalogue key, or a reference to one).
enum class NameRole : std::uint8_t { Own, Reference, Asset };

// Declared up front: the list and catalogue walks reach every record type.
template <class F>
void names_of(Joint&, F&);
template <class F>
void names_of(Geometry&, F&);
template <class F>
void names_of(Site&, F&);
template <class F>
void names_of(GaussianSplat&, F&);
template <class F>
void names_of(Camera&, F&);
template <class F>
void names_of(Light&, F&);
template <class F>
void names_of(Link&, F&);
template <class F>
void names_of(Body&, F&);
template <class F>
void names_of(Hierarchy&, F&);
template <class F>
void names_of(Actuator&, F&);
template <class F>
void names_of(EqualityConnect&, F&);
template <class F>
void names_of(EqualityWeld&, F&);
template <class F>
void names_of(EqualityJoint&, F&);
template <class F>
void names_of(ObjectType&, F&);
template <class F>
void names_of(SubtreeSensor&, F&);
template <class F>
void names_of(FrameSensor&, F&);
template <class F>
void names_of(JointSensor&, F&);
template <class F>
void names_of(TouchSensor&, F&);
template <class F>
void names_of(ContactSensor&, F&);
template <class F>
void names_of(LidarSensor&, F&);
template <class F>
void names_of(JointTendon&, F&);
template <class F>
void names_of(Keyframe&, F&);
template <class F>
void names_of(Material&, F&);
template <class F>
void names_of(Texture&, F&);
template <class F>
void names_of(AssetSpecs&, F&);
template <class F>
void names_of(World&, F&);

template <class F>
void name(std::string& s, NameRole role, F& f) {
  f(s, role);
}
template <class F>
void name(std::optional<std::string>& s, NameRole role, F& f) {
  if (s) f(*s, role);
}

template <class F>
void names_of(Joint& j, F& f) {
  name(j.name, NameRole::Own, f);
}
template <class F>
void names_of(Geometry& g, F& f) {
  name(g.name, NameRole::Own, f);
  name(g.mesh, NameRole::Asset, f);
  name(g.hfield, NameRole::Asset, f);
  name(g.visual.material, NameRole::Asset, f);
}
template <class F>
void names_of(Site& s, F& f) {
  name(s.name, NameRole::Own, f);
  name(s.material, NameRole::Asset, f);
}
template <class F>
void names_of(GaussianSplat& s, F& f) {
  name(s.name, NameRole::Own, f);
  name(s.asset, NameRole::Asset, f);
}
template <class F>
void names_of(Camera& c, F& f) {
  name(c.name, NameRole::Own, f);
  name(c.track_target, NameRole::Reference, f);
}
template <class F>
void names_of(Light& l, F& f) {
  name(l.name, NameRole::Own, f);
  if (auto* t = std::get_if<TrackMode::TargetBody>(&l.mode.value))
    name(t->value, NameRole::Reference, f);
}
template <class T, class F>
void names_of(std::vector<T>& items, F& f) {
  for (T& item : items) names_of(item, f);
}
template <class F>
void names_of(Link& link, F& f) {
  name(link.name, NameRole::Own, f);
  names_of(link.children, f);
  names_of(link.joints, f);
  names_of(link.geoms, f);
  names_of(link.cameras, f);
  names_of(link.lights, f);
  names_of(link.sites, f);
  names_of(link.gaussian_splats, f);
}
template <class F>
void names_of(Body& body, F& f) {
  names_of(body.link, f);
  if (body.free) name(body.free->name, NameRole::Own, f);
}
template <class F>
void names_of(Hierarchy& h, F& f) {
  names_of(h.bodies, f);
  names_of(h.geoms, f);
  names_of(h.lights, f);
  names_of(h.cameras, f);
  names_of(h.sites, f);
  names_of(h.gaussian_splats, f);
}
template <class F>
void names_of(Actuator& a, F& f) {
  name(a.name, NameRole::Own, f);
  std::visit([&](auto& t) { name(t.value, NameRole::Reference, f); }, a.target.value);
}
template <class Kind, class F>
void constraint_kind_names(Kind& kind, F& f) {
  std::visit(
      [&](auto& k) {
        if constexpr (requires { k.link_a; }) {
          name(k.link_a, NameRole::Reference, f);
          name(k.link_b, NameRole::Reference, f);
        } else {
          name(k.site_a, NameRole::Reference, f);
          name(k.site_b, NameRole::Reference, f);
        }
      },
      kind.value);
}
template <class F>
void names_of(EqualityConnect& c, F& f) {
  name(c.name, NameRole::Own, f);
  constraint_kind_names(c.connect_type, f);
}
template <class F>
void names_of(EqualityWeld& c, F& f) {
  name(c.name, NameRole::Own, f);
  constraint_kind_names(c.weld_type, f);
}
template <class F>
void names_of(EqualityJoint& c, F& f) {
  name(c.name, NameRole::Own, f);
  name(c.joint_a, NameRole::Reference, f);
  name(c.joint_b, NameRole::Reference, f);
}
template <class F>
void names_of(ObjectType& o, F& f) {
  std::visit([&](auto& v) { name(v.value, NameRole::Reference, f); }, o.value);
}
template <class F>
void names_of(SubtreeSensor& s, F& f) {
  name(s.name, NameRole::Own, f);
  name(s.link, NameRole::Reference, f);
}
template <class F>
void names_of(FrameSensor& s, F& f) {
  name(s.name, NameRole::Own, f);
  names_of(s.object_type, f);
  if (auto* o = std::get_if<FrameSensorRef::Object>(&s.ref_frame.value)) names_of(o->value, f);
}
template <class F>
void names_of(JointSensor& s, F& f) {
  name(s.name, NameRole::Own, f);
  name(s.joint, NameRole::Reference, f);
}
template <class F>
void names_of(TouchSensor& s, F& f) {
  name(s.name, NameRole::Own, f);
  name(s.site, NameRole::Reference, f);
}
template <class F>
void names_of(ContactSensor& s, F& f) {
  name(s.name, NameRole::Own, f);
  std::visit(
      [&](auto& m) {
        for (std::string& n : m.value) name(n, NameRole::Reference, f);
      },
      s.match_.value);
}
template <class F>
void names_of(LidarSensor& s, F& f) {
  name(s.name, NameRole::Own, f);
  name(s.site, NameRole::Reference, f);
}
template <class F>
void names_of(JointTendon& t, F& f) {
  name(t.name, NameRole::Own, f);
  for (JointTendonNode& n : t.joints) name(n.joint_name, NameRole::Reference, f);
}
template <class F>
void names_of(Keyframe& k, F& f) {
  name(k.name, NameRole::Own, f);
}
template <class F>
void names_of(Material& m, F& f) {
  name(m.name, NameRole::Asset, f);
  name(m.texture_name, NameRole::Asset, f);
  for (Layer& l : m.layers) name(l.texture_name, NameRole::Asset, f);
}
template <class F>
void names_of(Texture& t, F& f) {
  name(t.name, NameRole::Asset, f);
}
template <class F>
void names_of(MeshAsset&, F&) {}
template <class F>
void names_of(HFieldSource&, F&) {}
template <class F>
void names_of(GaussianCloudSpec&, F&) {}

// A catalogue's keys are asset names; rebuilding the map re-sorts them.
template <class V, class F>
void names_of(std::map<std::string, V>& catalogue, F& f) {
  std::map<std::string, V> renamed;
  for (auto& [key, value] : catalogue) {
    std::string k = key;
    f(k, NameRole::Asset);
    names_of(value, f);
    renamed.insert_or_assign(std::move(k), std::move(value));
  }
  catalogue = std::move(renamed);
}
template <class F>
void names_of(AssetSpecs& a, F& f) {
  names_of(a.meshes, f);
  names_of(a.materials, f);
  names_of(a.textures, f);
  name(a.skybox, NameRole::Asset, f);
  names_of(a.hfields, f);
  names_of(a.gaussian_clouds, f);
}

template <class F>
void names_of(World& w, F& f) {
  name(w.name, NameRole::Own, f);
  names_of(w.assets, f);
  names_of(w.hierarchy, f);
  names_of(w.actuators, f);
  names_of(w.equality_constraint_set.connects, f);
  names_of(w.equality_constraint_set.welds, f);
  names_of(w.equality_constraint_set.joints, f);
  for (auto& pair : w.collision_ignores.link_pairs)
    for (std::string& n : pair) name(n, NameRole::Reference, f);
  names_of(w.sensors.subtree, f);
  names_of(w.sensors.frame, f);
  names_of(w.sensors.joint, f);
  names_of(w.sensors.touch, f);
  names_of(w.sensors.contact, f);
  names_of(w.sensors.lidar, f);
  names_of(w.tendon_set.joint_tendons, f);
  names_of(w.keyframes, f);
}

}  // namespace

void apply_name_affix(World& world, AffixMode mode, std::string_view affix, bool keep_asset_names) {
  auto rename = [&](std::string& s, NameRole role) {
    if (role == NameRole::Asset && keep_asset_names) return;
    s = mode == AffixMode::Prefix ? std::string(affix) + s : s + std::string(affix);
  };
  names_of(world, rename);
}

}  // namespace brevant_scene_descriptor

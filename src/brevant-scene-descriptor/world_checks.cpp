#include "brevant-scene-descriptor/world_checks.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevant_scene_descriptor {
namespace {

using Result = std::expected<void, std::string>;

const std::string kUnnamed = "<unnamed>";
const std::string kWorld = "world";

const std::string& shown(const std::optional<std::string>& name) {
  return name ? *name : kUnnamed;
}

// One namespace: name -> what is remembered of its first occurrence.
template <class Info>
class NameTable {
 public:
  // The earlier occurrence's info when `name` is already taken, else records it.
  const Info* insert(const std::optional<std::string>& name, Info info) {
    if (!name) return nullptr;
    auto [it, fresh] = seen_.try_emplace(*name, std::move(info));
    return fresh ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, Info> seen_;
};

// Depth-first pre-order over every link of every body.
template <class F>
void for_each_link(const Hierarchy& h, F&& f) {
  std::vector<const Link*> stack;
  for (const Body& body : h.bodies) {
    stack.push_back(&body.link);
    while (!stack.empty()) {
      const Link* link = stack.back();
      stack.pop_back();
      f(*link);
      for (auto it = link->children.rbegin(); it != link->children.rend(); ++it) {
        stack.push_back(&*it);
      }
    }
  }
}

// Items of one list-per-link kind (geoms, sites, cameras, lights, splats),
// world level first; `what` names the kind in the message.
template <class T>
Result check_attached(const Hierarchy& h, const std::vector<T>& world_items,
                      std::vector<T> Link::*member, std::string_view what) {
  NameTable<std::string> table;  // name -> owner of the first occurrence
  for (const T& item : world_items) {
    if (const std::string* earlier = table.insert(item.name, kWorld)) {
      return std::unexpected(fmt::format("Duplicate {} name found: `{}`, in '{}' and 'world'", what,
                                         *item.name, *earlier));
    }
  }
  Result result;
  for_each_link(h, [&](const Link& link) {
    if (!result) return;
    const std::string& owner = shown(link.name);
    for (const T& item : link.*member) {
      if (const std::string* earlier = table.insert(item.name, owner)) {
        result = std::unexpected(fmt::format("Duplicate {} name found: `{}`, in '{}' and '{}'",
                                             what, *item.name, *earlier, owner));
        return;
      }
    }
  });
  return result;
}

// A list of one kind whose clash names both indices.
template <class T>
Result check_indexed(const std::vector<T>& items, std::string_view what) {
  NameTable<std::size_t> table;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const std::size_t* earlier = table.insert(items[i].name, i)) {
      return std::unexpected(fmt::format("Duplicate {} name found: `{}`, at indices {} and {}",
                                         what, *items[i].name, *earlier, i));
    }
  }
  return {};
}

struct KindIndex {
  std::string_view kind;
  std::size_t index;
};

// Several lists sharing one namespace; a clash names the earlier item's kind
// and index and the later item's index under its own kind word.
class SharedNamespace {
 public:
  explicit SharedNamespace(std::string_view what, std::string_view noun)
      : what_(what), noun_(noun) {}

  template <class T>
  Result add(const std::vector<T>& items, std::string_view kind) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (const KindIndex* earlier = table_.insert(items[i].name, KindIndex{kind, i})) {
        return std::unexpected(fmt::format(
            "Duplicate {} name found: `{}`, in {} {} at index {} and {} {} at index {}", what_,
            *items[i].name, earlier->kind, noun_, earlier->index, kind, noun_, i));
      }
    }
    return {};
  }

 private:
  std::string_view what_;
  std::string_view noun_;
  NameTable<KindIndex> table_;
};

Result check_sensors(const SensorSet& s) {
  SharedNamespace ns("sensor", "sensor");
  if (auto r = ns.add(s.subtree, "subtree"); !r) return r;
  if (auto r = ns.add(s.frame, "frame"); !r) return r;
  if (auto r = ns.add(s.joint, "joint"); !r) return r;
  if (auto r = ns.add(s.touch, "touch"); !r) return r;
  if (auto r = ns.add(s.contact, "contact"); !r) return r;
  return ns.add(s.lidar, "lidar");
}

Result check_equalities(const EqualityConstraintSet& e) {
  SharedNamespace ns("equality constraint", "constraint");
  if (auto r = ns.add(e.connects, "connect"); !r) return r;
  if (auto r = ns.add(e.welds, "weld"); !r) return r;
  return ns.add(e.joints, "joint");
}

Result check_plugins(const Extension& ext) {
  for (const auto& [key, plugin] : ext.plugins) {
    NameTable<std::size_t> table;
    for (std::size_t i = 0; i < plugin.instances.size(); ++i) {
      const std::optional<std::string> name = plugin.instances[i].name;
      if (const std::size_t* earlier = table.insert(name, i)) {
        return std::unexpected(
            fmt::format("Plugin '{}' has duplicate instance name: `{}`, at indices {} and {}",
                        plugin.name, *name, *earlier, i));
      }
    }
  }
  return {};
}

Result check_joints(const Hierarchy& h) {
  NameTable<std::string> table;
  Result result;
  for_each_link(h, [&](const Link& link) {
    if (!result) return;
    for (const Joint& joint : link.joints) {
      if (const std::string* earlier = table.insert(joint.name, shown(link.name))) {
        result = std::unexpected(
            fmt::format("Duplicate joint name found: `{}`, in link '{}' and link '{}'", *joint.name,
                        *earlier, shown(link.name)));
        return;
      }
    }
  });
  return result;
}

Result check_links(const Hierarchy& h) {
  // Every link is remembered as "root", so the message always names it.
  NameTable<std::string_view> table;
  Result result;
  for_each_link(h, [&](const Link& link) {
    if (!result) return;
    if (const std::string_view* earlier = table.insert(link.name, "root")) {
      result = std::unexpected(fmt::format(
          "Duplicate link name found: `{}`, previous occurrence in '{}'", *link.name, *earlier));
    }
  });
  return result;
}

}  // namespace

std::expected<void, std::string> check_duplicate_names(const World& w) {
  const Hierarchy& h = w.hierarchy;
  if (auto r = check_indexed(w.actuators, "actuator"); !r) return r;
  if (auto r = check_sensors(w.sensors); !r) return r;
  if (auto r = check_equalities(w.equality_constraint_set); !r) return r;
  if (auto r = check_plugins(w.extension); !r) return r;
  if (auto r = check_indexed(w.tendon_set.joint_tendons, "tendon"); !r) return r;
  if (auto r = check_indexed(w.keyframes, "keyframe"); !r) return r;
  if (auto r = check_joints(h); !r) return r;
  if (auto r = check_attached(h, h.geoms, &Link::geoms, "geom"); !r) return r;
  if (auto r = check_attached(h, h.sites, &Link::sites, "site"); !r) return r;
  if (auto r = check_links(h); !r) return r;
  if (auto r = check_attached(h, h.cameras, &Link::cameras, "camera"); !r) return r;
  if (auto r = check_attached(h, h.lights, &Link::lights, "light"); !r) return r;
  return check_attached(h, h.gaussian_splats, &Link::gaussian_splats, "Gaussian splat");
}

std::expected<void, std::string> check_gaussian_splat_assets(const World& w) {
  const auto& catalogue = w.assets.gaussian_clouds;
  const GaussianSplat* missing = nullptr;
  auto look = [&](const std::vector<GaussianSplat>& splats) {
    for (const GaussianSplat& s : splats) {
      if (missing == nullptr && !catalogue.contains(s.asset)) missing = &s;
    }
  };
  look(w.hierarchy.gaussian_splats);
  for_each_link(w.hierarchy, [&](const Link& link) { look(link.gaussian_splats); });
  if (missing == nullptr) return {};
  return std::unexpected(fmt::format("Gaussian splat '{}' references unknown asset '{}'.",
                                     shown(missing->name), missing->asset));
}

}  // namespace brevant_scene_descriptor

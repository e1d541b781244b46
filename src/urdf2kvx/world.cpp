// The world compiler: roots, bodies, joint names and actuators.

#include "urdf2kvx/compile.h"

namespace urdf {

namespace {

// Every joint name of a link tree, depth first; an explicit stack, as the
// tree may be deep.
std::optional<UrdfError> collect_joint_names(const bsd::Link& root,
                                             std::set<std::string, std::less<>>& names) {
  std::vector<const bsd::Link*> stack{&root};
  while (!stack.empty()) {
    const bsd::Link* l = stack.back();
    stack.pop_back();
    for (const bsd::Joint& j : l->joints) {
      if (!j.name) return UrdfError::compile("Compiled URDF joint is missing its name");
      if (!names.insert(*j.name).second)
        return UrdfError::compile("Duplicate joint name found in compiled hierarchy: `" + *j.name +
                                  "`");
    }
    for (auto it = l->children.rbegin(); it != l->children.rend(); ++it) stack.push_back(&*it);
  }
  return std::nullopt;
}

const Joint* joint_named(const std::vector<Joint>& joints, std::string_view name) {
  for (const Joint& j : joints)
    if (j.name == name) return &j;
  return nullptr;
}

}  // namespace

std::expected<CompiledUrdf, UrdfError> compile_urdf_world(Robot robot) {
  CompiledUrdf out;
  bsd::World& world = out.world;
  bsd::AssetSpecs& assets = world.assets;
  for (const Material& m : robot.material) {
    if (auto r = convert_urdf_material(m, assets); !r) return std::unexpected(std::move(r.error()));
  }
  std::map<std::string, std::string, std::less<>> parent_of;
  for (const Joint& j : robot.joint) parent_of.insert_or_assign(j.child.link, j.parent.link);
  JointsByChild joints_by_child;
  for (const Joint& j : robot.joint) {
    if (!joints_by_child.emplace(j.child.link, j).second) {
      return std::unexpected(
          UrdfError::compile(j.child.link + " has multiple parent joint",
                             urdf_location("<joint> `" + j.name + "`", j.where)));
    }
  }
  // Links by the name of their parent; the roots are no joint's child.
  std::set<std::string, std::less<>> link_names;
  LinksByParent links_by_parent;
  std::vector<Link> roots;
  std::vector<std::pair<std::string, SourcePos>> link_order;
  for (Link& l : robot.link) {
    link_names.insert(l.name);
    link_order.emplace_back(l.name, l.where);
    if (auto it = parent_of.find(l.name); it != parent_of.end())
      links_by_parent[it->second].push_back(std::move(l));
    else
      roots.push_back(std::move(l));
  }
  if (roots.empty()) return std::unexpected(UrdfError::compile("Base link not found"));

  LinkTreeState state{assets, joints_by_child, links_by_parent, out.warnings};
  std::optional<bsd::Link> world_link;
  std::vector<bsd::Link> free_roots;
  for (Link& root : roots) {
    const SourcePos where = root.where;
    auto link = convert_link_tree(std::move(root), state);
    if (!link) return std::unexpected(std::move(link.error()));
    if (link->name == "world") {
      if (world_link) {
        return std::unexpected(UrdfError::compile("Multiple world links found",
                                                  urdf_location("<link> `world`", where)));
      }
      world_link = std::move(*link);
    } else {
      free_roots.push_back(std::move(*link));
    }
  }
  // What no root reached: a joint naming a link that does not exist, or
  // links in a cycle of joints. Silently dropping them would load a part of
  // the robot as if it were whole.
  for (const Joint& j : robot.joint) {
    const auto it = joints_by_child.find(j.child.link);
    if (it == joints_by_child.end() || it->second.name != j.name) continue;
    const bool parent_known = link_names.contains(j.parent.link);
    if (!parent_known || !link_names.contains(j.child.link)) {
      const char* which = parent_known ? "child" : "parent";
      const std::string& link = parent_known ? j.child.link : j.parent.link;
      return std::unexpected(
          UrdfError::compile("joint `" + j.name + "` at line " + std::to_string(j.where.line) +
                                 " refers to unknown " + which + " link `" + link + "`",
                             urdf_location(std::string("<") + which + "> of joint `" + j.name + "`",
                                           parent_known ? j.child.where : j.parent.where)));
    }
  }
  std::set<std::string_view> left;
  for (const auto& [parent, group] : links_by_parent)
    for (const Link& l : group) left.insert(l.name);
  for (const auto& [name, where] : link_order) {
    if (left.contains(name)) {
      return std::unexpected(
          UrdfError::compile("link `" + name + "` at line " + std::to_string(where.line) +
                                 " is not reachable from a root link (joint cycle)",
                             urdf_location("<link> `" + name + "`", where)));
    }
  }

  if (world_link) {
    bsd::Body body;
    body.link = std::move(*world_link);
    world.hierarchy.bodies.push_back(std::move(body));
  }
  for (bsd::Link& l : free_roots) {
    bsd::Body body;
    body.link = std::move(l);
    body.free = bsd::FreeJoint{};
    world.hierarchy.bodies.push_back(std::move(body));
  }
  std::set<std::string, std::less<>> names;
  for (const bsd::Body& b : world.hierarchy.bodies) {
    if (auto e = collect_joint_names(b.link, names)) {
      if (const size_t p = e->message.rfind('`'); p != std::string::npos && p > 0) {
        const size_t q = e->message.rfind('`', p - 1);
        if (const Joint* j = joint_named(robot.joint, e->message.substr(q + 1, p - q - 1)))
          e->location = urdf_location("<joint> `" + j->name + "`", j->where);
      }
      return std::unexpected(std::move(*e));
    }
  }
  auto transmissions = compile_urdf_transmissions(robot.joint, robot.transmission, names);
  if (!transmissions) return std::unexpected(std::move(transmissions.error()));
  world.name = robot.name;
  world.actuators = std::move(transmissions->actuators);
  // Every URDF <limit> must carry a velocity: one line per load, naming the
  // first such joint in document order.
  if (const std::size_t n = state.velocity_limits.size(); n > 0) {
    std::string first;
    for (const Joint& j : robot.joint) {
      if (state.velocity_limits.contains(j.name)) {
        first = j.name;
        break;
      }
    }
    out.warnings.insert(
        out.warnings.begin(),
        Warning{"urdf2kvx::convert::joint",
                "joint velocity limit is not supported yet (ignored on " + std::to_string(n) +
                    " joint" + (n == 1 ? "" : "s") + ", first `" + first + "`)"});
  }
  for (std::string& w : transmissions->warnings) out.warnings.push_back({"urdf2kvx", std::move(w)});
  if (auto r = bsd::World::validate_geometry_inertials(world.hierarchy); !r)
    return std::unexpected(UrdfError::compile(std::move(r.error())));
  return out;
}

}  // namespace urdf

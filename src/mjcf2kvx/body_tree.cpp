// The body tree: `worldbody` children into one Hierarchy. Each child element
// compiles into a fragment (a Hierarchy of its own, poses relative to the
// holder's frame); a body takes its children's root links as child links and
// their other items into its link, a frame moves each fragment by its pose,
// a replicate copies its template fragment along its step transform.

#include <charconv>
#include <cmath>

#include "brevant-scene-descriptor/world_ops.h"
#include "mjcf2kvx/convert.h"
#include "mjcf2kvx/replicas.h"

namespace mjcf2kvx {

namespace {

// A replicate expanding to more elements than this is refused before any
// copy is made: a few attributes could otherwise ask for billions of links.
constexpr std::uint64_t kMaxReplicatedElements = 1000000;

struct WalkContext {
  const MjcfCompileSettings& settings;
  ReplicaRegistry& registry;
  const ModelWorlds& models;
  std::vector<bsd::World>& attached;
  // The product of the counts of the enclosing replicates.
  std::uint64_t copies = 1;
};

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

Result<bsd::Hierarchy> compile_child(const mj::BodyChild& child, WalkContext& ctx);

// Appends `from`'s lists after `into`'s.
void append(bsd::Hierarchy& into, bsd::Hierarchy&& from) {
  auto move_all = [](auto& dst, auto& src) {
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
  };
  move_all(into.bodies, from.bodies);
  move_all(into.geoms, from.geoms);
  move_all(into.lights, from.lights);
  move_all(into.cameras, from.cameras);
  move_all(into.sites, from.sites);
  move_all(into.gaussian_splats, from.gaussian_splats);
}

bsd::Vec3f moved(const bsd::Quatf& q, const bsd::Vec3f& p, const bsd::Vec3f& v) {
  const auto r = quat_rotate(q, v.c);
  return bsd::Vec3f{{r[0] + p[0], r[1] + p[1], r[2] + p[2]}};
}

// Applies (q, p), rotation first, to every top-level item; link trees below
// a root keep their poses relative to their parents.
void transform_top_level(bsd::Hierarchy& h, const bsd::Quatf& q, const bsd::Vec3f& p) {
  for (auto& b : h.bodies) {
    b.link.local_translation = moved(q, p, b.link.local_translation);
    b.link.local_rotation = quat_mul(q, b.link.local_rotation);
  }
  auto pose = [&](auto& items) {
    for (auto& it : items) {
      it.position = moved(q, p, it.position);
      it.orientation = quat_mul(q, it.orientation);
    }
  };
  pose(h.geoms);
  pose(h.cameras);
  pose(h.sites);
  pose(h.gaussian_splats);
  for (auto& l : h.lights) {
    l.position = moved(q, p, l.position);
    l.direction = bsd::Vec3f{quat_rotate(q, l.direction.c)};
  }
}

void suffix_name(std::optional<std::string>& name, const std::string& suffix) {
  if (name) *name += suffix;
}

template <class Items>
void suffix_all(Items& items, const std::string& suffix) {
  for (auto& it : items) suffix_name(it.name, suffix);
}

void suffix_link(bsd::Link& link, const std::string& suffix) {
  suffix_name(link.name, suffix);
  suffix_all(link.joints, suffix);
  suffix_all(link.geoms, suffix);
  suffix_all(link.lights, suffix);
  suffix_all(link.cameras, suffix);
  suffix_all(link.sites, suffix);
  suffix_all(link.gaussian_splats, suffix);
  for (auto& c : link.children) suffix_link(c, suffix);
}

void suffix_hierarchy(bsd::Hierarchy& h, const std::string& suffix) {
  for (auto& b : h.bodies) {
    suffix_link(b.link, suffix);
    if (b.free) suffix_name(b.free->name, suffix);
  }
  suffix_all(h.geoms, suffix);
  suffix_all(h.lights, suffix);
  suffix_all(h.cameras, suffix);
  suffix_all(h.sites, suffix);
  suffix_all(h.gaussian_splats, suffix);
}

std::uint64_t count_link_items(const bsd::Link& l) {
  std::uint64_t n = 1 + l.joints.size() + l.geoms.size() + l.lights.size() + l.cameras.size() +
                    l.sites.size() + l.gaussian_splats.size();
  for (const auto& c : l.children) n += count_link_items(c);
  return n;
}

std::uint64_t count_items(const bsd::Hierarchy& h) {
  std::uint64_t n = h.geoms.size() + h.lights.size() + h.cameras.size() + h.sites.size() +
                    h.gaussian_splats.size();
  for (const auto& b : h.bodies) n += count_link_items(b.link);
  return n;
}

std::string body_name_debug(const mj::Body& b) {
  return b.name ? "Some(\"" + *b.name + "\")" : "None";
}

Result<bsd::Hierarchy> compile_body(const mj::Body& body, WalkContext& ctx) {
  const auto& s = ctx.settings;
  bsd::Link link;
  link.name = body.name;
  if (body.pos) link.local_translation = bsd::Vec3f{*body.pos};
  auto rot = resolve_orientation(orientation_of(body), s);
  if (!rot) return std::unexpected(std::move(rot.error()));
  link.local_rotation = *rot;
  link.gravcomp = body.gravcomp;
  if (body.inertial) {
    auto in = compile_inertial(*body.inertial, s);
    if (!in) return std::unexpected(std::move(in.error()));
    link.inertial = *in;
  }

  std::optional<bsd::FreeJoint> free;
  const mj::Joint* free_from_joint = nullptr;
  if (body.free_joint) {
    if (!body.joints.empty())
      return std::unexpected("<freejoint> can not be defined together with <joint> at " +
                             body_name_debug(body));
    free = bsd::FreeJoint{body.free_joint->name, 0.0f, 0.0f};
  } else {
    for (const auto& j : body.joints) {
      if (j.type_ == mj::JointType::Free) {
        free_from_joint = &j;
        free = bsd::FreeJoint{j.name, j.frictionloss.value_or(0.0f), j.armature.value_or(0.0f)};
        break;
      }
    }
  }
  for (const auto& j : body.joints) {
    if (&j == free_from_joint) continue;
    if (j.type_ == mj::JointType::Free)
      return std::unexpected("multiple <joint type=\"free\"> are defined at " +
                             body_name_debug(body));
    auto joint = compile_joint(j, s);
    if (!joint) return std::unexpected(std::move(joint.error()));
    link.joints.push_back(std::move(*joint));
  }

  for (const auto& child : body.child_nodes) {
    auto frag = compile_child(child, ctx);
    if (!frag) return std::unexpected(std::move(frag.error()));
    // A nested body is a child link: its free joint and mocap flag go.
    for (auto& b : frag->bodies) link.children.push_back(std::move(b.link));
    frag->bodies.clear();
    bsd::Hierarchy& h = *frag;
    auto move_all = [](auto& dst, auto& src) {
      dst.insert(dst.end(), std::make_move_iterator(src.begin()),
                 std::make_move_iterator(src.end()));
    };
    move_all(link.geoms, h.geoms);
    move_all(link.lights, h.lights);
    move_all(link.cameras, h.cameras);
    move_all(link.sites, h.sites);
    move_all(link.gaussian_splats, h.gaussian_splats);
  }
  bsd::Hierarchy out;
  out.bodies.push_back(bsd::Body{std::move(link), body.mocap, std::move(free)});
  return out;
}

Result<bsd::Hierarchy> compile_frame(const mj::Frame& frame, WalkContext& ctx) {
  auto q = resolve_orientation(orientation_of(frame), ctx.settings);
  if (!q) return std::unexpected(std::move(q.error()));
  const bsd::Vec3f p = frame.pos ? bsd::Vec3f{*frame.pos} : bsd::Vec3f{};
  bsd::Hierarchy out;
  for (const auto& child : frame.nodes) {
    auto frag = compile_child(child, ctx);
    if (!frag) return std::unexpected(std::move(frag.error()));
    transform_top_level(*frag, *q, p);
    append(out, std::move(*frag));
  }
  return out;
}

Result<bsd::Hierarchy> compile_replicate(const mj::Replicate& rep, WalkContext& ctx) {
  const std::uint64_t copies = saturating_mul(ctx.copies, rep.count);
  auto too_many = [&](std::uint64_t n) {
    return "replicate expands to " + std::to_string(n) + " elements, more than " +
           std::to_string(kMaxReplicatedElements) + " " + rep.info;
  };
  if (copies > kMaxReplicatedElements) return std::unexpected(too_many(copies));

  WalkContext inner{ctx.settings, ctx.registry, ctx.models, ctx.attached, copies};
  bsd::Hierarchy tmpl;
  for (const auto& child : rep.child_nodes) {
    auto frag = compile_child(child, inner);
    if (!frag) return std::unexpected(std::move(frag.error()));
    append(tmpl, std::move(*frag));
  }
  const std::uint64_t total = saturating_mul(copies, count_items(tmpl));
  if (total > kMaxReplicatedElements) return std::unexpected(too_many(total));

  const std::string sep = rep.sep.value_or("");
  const std::size_t width = std::to_string(rep.count).size();
  const bsd::Vec3f offset = rep.offset ? bsd::Vec3f{*rep.offset} : bsd::Vec3f{};
  std::optional<mj::Vec3> euler = rep.euler;
  OrientationAttrs step_attrs;
  step_attrs.euler = &euler;
  step_attrs.info = &rep.info;
  auto step = resolve_orientation(step_attrs, ctx.settings);
  if (!step) return std::unexpected(std::move(step.error()));

  bsd::Quatf q{};
  bsd::Vec3f p{};
  bsd::Hierarchy out;
  for (std::uint64_t k = 0; k < rep.count; ++k) {
    std::string index = std::to_string(k);
    if (index.size() < width) index.insert(0, width - index.size(), '0');
    bsd::Hierarchy copy = tmpl;
    transform_top_level(copy, q, p);
    const std::string suffix = sep + index;
    // Under the template names, before the suffix is added.
    for (const auto& b : copy.bodies) ctx.registry.record_link_tree(b.link, suffix);
    for (const auto& g : copy.geoms)
      if (g.name) ctx.registry.record_suffix(ReplicaRegistry::Geoms, *g.name, suffix);
    for (const auto& st : copy.sites)
      if (st.name) ctx.registry.record_suffix(ReplicaRegistry::Sites, *st.name, suffix);
    suffix_hierarchy(copy, suffix);
    append(out, std::move(copy));
    p = moved(q, p, offset);
    q = quat_mul(q, *step);
  }
  return out;
}

template <class T>
bsd::Hierarchy one(std::vector<T> bsd::Hierarchy::*list, T&& item) {
  bsd::Hierarchy h;
  (h.*list).push_back(std::move(item));
  return h;
}

Result<bsd::Hierarchy> compile_child(const mj::BodyChild& child, WalkContext& ctx) {
  const auto& s = ctx.settings;
  return std::visit(
      [&](const auto& item) -> Result<bsd::Hierarchy> {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, mj::Item<mj::Body>>) {
          return compile_body(item.value, ctx);
        } else if constexpr (std::is_same_v<T, mj::Item<mj::Frame>>) {
          return compile_frame(item.value, ctx);
        } else if constexpr (std::is_same_v<T, mj::Item<mj::Replicate>>) {
          return compile_replicate(item.value, ctx);
        } else if constexpr (std::is_same_v<T, mj::Item<mj::Geom>>) {
          auto g = compile_geom(item.value, s);
          if (!g) return std::unexpected(std::move(g.error()));
          return one(&bsd::Hierarchy::geoms, std::move(*g));
        } else if constexpr (std::is_same_v<T, mj::Item<mj::Site>>) {
          auto site = compile_site(item.value, s);
          if (!site) return std::unexpected(std::move(site.error()));
          return one(&bsd::Hierarchy::sites, std::move(*site));
        } else if constexpr (std::is_same_v<T, mj::Item<mj::Camera>>) {
          auto c = compile_camera(item.value, s);
          if (!c) return std::unexpected(std::move(c.error()));
          return one(&bsd::Hierarchy::cameras, std::move(*c));
        } else if constexpr (std::is_same_v<T, mj::Item<mj::Light>>) {
          return one(&bsd::Hierarchy::lights, compile_light(item.value));
        } else if constexpr (std::is_same_v<T, mj::Item<mj::GaussianSplat>>) {
          const auto& g = item.value;
          auto q = resolve_orientation(orientation_of(g), s);
          if (!q) return std::unexpected(std::move(q.error()));
          bsd::GaussianSplat out;
          out.name = g.name;
          out.asset = g.asset;
          if (g.pos) out.position = bsd::Vec3f{*g.pos};
          out.orientation = *q;
          if (g.scale) out.scale = bsd::Vec3f{*g.scale};
          out.opacity = g.opacity.value_or(1.0f);
          out.splat_scale = g.splat_scale.value_or(1.0f);
          out.group = g.group.value_or(0);
          return one(&bsd::Hierarchy::gaussian_splats, std::move(out));
        } else {
          // The attached bodies take their place here like a child body's;
          // the rest of the attached world is merged at the end.
          auto w = compile_attach(item.value, ctx.models);
          if (!w) return std::unexpected(std::move(w.error()));
          bsd::Hierarchy frag = std::move(w->hierarchy);
          w->hierarchy = {};
          ctx.attached.push_back(std::move(*w));
          return frag;
        }
      },
      child.value);
}

}  // namespace

Result<bsd::World> compile_attach(const mj::Attach& attach, const ModelWorlds& models) {
  const auto found = models.find(attach.model);
  if (found == models.end())
    return std::unexpected("Attach model '" + attach.model + "' not found in assets");
  // The stored world is only read: each attachment is a copy of its own.
  bsd::AttachRequest request{&found->second, attach.body, std::nullopt, std::nullopt, std::nullopt};
  if (!attach.prefix.empty()) request.prefix = attach.prefix;
  if (auto r = bsd::attach(request); !r) return std::unexpected(std::move(r.error()));
  if (const auto* borrowed = std::get_if<const bsd::World*>(&request.world)) return **borrowed;
  return std::move(std::get<bsd::World>(request.world));
}

Result<bsd::Hierarchy> compile_multibody(const std::vector<mj::WorldBody>& worldbodies,
                                         const MjcfCompileSettings& s, ReplicaRegistry& registry,
                                         const ModelWorlds& models,
                                         std::vector<bsd::World>& attached) {
  WalkContext ctx{s, registry, models, attached};
  bsd::Hierarchy out;
  for (const auto& wb : worldbodies) {
    for (const auto& child : wb.body.child_nodes) {
      auto frag = compile_child(child, ctx);
      if (!frag) return std::unexpected(std::move(frag.error()));
      append(out, std::move(*frag));
    }
  }
  return out;
}

}  // namespace mjcf2kvx

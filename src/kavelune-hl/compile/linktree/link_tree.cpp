#include "kavelune-hl/compile/linktree/link_tree.h"

#include <algorithm>

#include <fmt/format.h>

#include "kavel-utils/text.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/compile/linktree/lower.h"
#include "kavelune-hl/compile/linktree/merge.h"
#include "kavelune-hl/compile/plugins.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;

namespace {

std::string quoted(const std::optional<std::string>& name) {
  std::string out;
  kavel_utils::append_debug_str(out, name ? *name : std::string("<unnamed>"));
  return out;
}

std::expected<BuiltApparentModel, CompileError> build_model(const bsd::Hierarchy& h,
                                                            const MeshModelSet& meshes,
                                                            std::uint64_t axis) {
  BuiltApparentModel out;
  ApparentModel& m = out.model;
  for (const bsd::Geometry& g : h.geoms) m.add_geom(g, std::nullopt);
  for (const bsd::Body& body : h.bodies) {
    const Index index = m.bodies.size();
    const Index first_joint = m.joints.size();
    const Index first_geom = m.geoms.size();
    const bool base_joints = !body.link.joints.empty();
    BodyKind kind;
    if (body.free) {
      // The lowering gives such joints no low-level joint, yet positions,
      // chains and the link's frame would still read them.
      if (base_joints) {
        fail_compile("Free body should not have joints in the base link: link " +
                     quoted(body.link.name));
      }
      kind.tag = BodyKind::Tag::Floating;
      kind.floating_base = m.floating_bases.size();
      m.floating_bases.push_back(
          {body.free->name, body.free->friction_loss, body.free->armature, index, kNone});
      if (body.free->name) m.floating_base_names[*body.free->name] = kind.floating_base;
    } else if (base_joints) {
      if (body.mocap) fail_compile("assertion failed: !body.mocap");
      kind.tag = BodyKind::Tag::Jointed;
    } else {
      kind.tag = BodyKind::Tag::Fixed;
      kind.mocap = body.mocap;
    }
    // The body record goes in first so that the links' merge walk can read
    // its kind; its ranges are filled once the links are in.
    m.bodies.push_back(ApparentBody{body.link.name, kind});
    auto r = m.add_link_subtree(body.link, std::nullopt, index, kind.tag == BodyKind::Tag::Fixed,
                                axis, meshes, out.inertias);
    if (!r) return std::unexpected(std::move(r.error()));
    ApparentBody& b = m.bodies.back();
    b.root_link = r->root;
    b.link_count = r->count;
    b.first_joint = first_joint;
    b.joint_count = m.joints.size() - first_joint;
    b.first_geom = first_geom;
    b.geom_count = m.geoms.size() - first_geom;
    if (body.link.name) m.body_names[*body.link.name] = index;
  }
  return out;
}

}  // namespace

std::expected<BuiltApparentModel, CompileError> build_apparent_model(const bsd::Hierarchy& h,
                                                                     const MeshModelSet& meshes,
                                                                     std::uint64_t axis) {
  try {
    return build_model(h, meshes, axis);
  } catch (const CompileFailure& f) {
    return std::unexpected(f.error);
  }
}

std::vector<Pose> compute_initial_link_world_poses(const ApparentModel& model) {
  std::vector<Pose> out;
  out.reserve(model.links.size());
  for (const ApparentLink& l : model.links) {
    const Pose local{l.local_rotation, l.local_translation};
    out.push_back(l.parent ? out.at(*l.parent) * local : local);
  }
  return out;
}

std::expected<void, CompileError> CompileLinkTree::build(CompileContext& ctx) const {
  try {
    const MeshModelSet& meshes = ctx.model.get<MeshModelSet>();
    const km::Options& options = ctx.model.get<km::Options>();
    auto built = build_model(ctx.world.hierarchy, meshes, 2);
    if (!built) return std::unexpected(std::move(built.error()));
    ApparentModel& model = built->model;
    std::vector<Pose> poses = compute_initial_link_world_poses(model);

    MergeOutput merged = merge_links(model, poses, built->inertias);
    for (Index i = 0; i < model.links.size(); ++i) {
      const auto* s = std::get_if<MergeResult::Stay>(&merged.links[i].value);
      if (s == nullptr) continue;
      const ApparentLink& l = model.links[i];
      const bool floating_base =
          !l.parent && model.bodies[l.body].kind.tag == BodyKind::Tag::Floating;
      if ((l.has_joints || floating_base) && s->inertia.mass <= 0) {
        // Shapes that neither collide nor weigh anything are a URDF's
        // visuals: the error then says what that file left out.
        const bool visual_only = s->inertia.mass == 0 && !s->geoms.empty() &&
                                 std::ranges::all_of(s->geoms, [](const MergeGeom& g) {
                                   return g.geom.collision_mask.collide_group == 0 &&
                                          g.geom.collision_mask.collide_with == 0;
                                 });
        return std::unexpected(
            CompileError::non_positive_link_mass(l.name, s->inertia.mass, visual_only));
      }
    }
    const auto& hfields = ctx.model.get_data<km::HFieldAssets>();
    km::BuiltScene scene = lower_link_tree(
        model, std::move(merged), LoweringInput{options.shape_axis, meshes, hfields, &ctx});
    km::SubtreeModel subtree = km::SubtreeModel::make(scene.scene, scene.link_inertias);

    ctx.model.insert(std::move(model));
    ctx.model.insert(ApparentLinkInertias{std::move(built->inertias)});
    ctx.model.insert(std::move(scene.scene));
    ctx.model.insert(std::move(scene.link_inertias));
    ctx.model.insert(InitialLinkWorldPoses{std::move(poses)});
    ctx.model.insert(std::move(subtree));
    ctx.model.insert(std::move(scene.joint_armatures));
    ctx.model.insert(std::move(scene.joint_friction_losses));
    ctx.model.insert(std::move(scene.materials));
    ctx.model.insert(InitialDofPositions{compute_init_dof_pos(ctx.model)});
    return {};
  } catch (const CompileFailure& f) {
    return std::unexpected(f.error);
  }
}

}  // namespace kavelune_hl

#pragma once
// Link merging: every apparent link without joints is folded into the
// nearest link above it that keeps a low-level link of its own (a link with
// joints, a floating or mocap base link), or into the world. Its geoms and
// inertia are re-expressed in the target's frame; the target's inertia is
// the exact sum of its own and every folded link's.

#include <variant>
#include <vector>

#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl {

// A geom carried into its target's frame, with its index in the model.
struct MergeGeom {
  bsd::Geometry geom;
  Index index = 0;
};

struct MergeResult {
  struct Stay {
    std::vector<MergeGeom> geoms;
    LinkInertia inertia;
  };
  struct Merged {
    bool to_link = false;  // false: into the world
    Index target = 0;      // into the world: the base link where the walk stopped
    Pose pose;             // the link in the target's frame (the world's for the world)
  };
  std::variant<Stay, Merged> value;
};

struct MergeOutput {
  std::vector<MergeResult> links;
  std::vector<MergeGeom> world_geoms;
};

MergeOutput merge_links(const ApparentModel& model, const std::vector<Pose>& rest_world_poses,
                        const std::vector<LinkInertia>& inertias);

}  // namespace kavelune_hl

#pragma once
// The SDF pair tester's settings, in a header of their own so that the
// contact pipeline's options can take their defaults from here.

#include <cstdint>

namespace phys_collision {

// Settings of the SDF pair tester, the one source of their defaults. The
// contact pipeline resets them to these defaults before each run and sets the
// two a scene may choose (initial_points, iterations) from its options.
//
// Each pair seeds points in the overlap of the two shapes' boxes, moves every
// seed downhill on the larger of the two signed distances (a backtracking
// line search), turns the point it reaches into a contact candidate and keeps
// at most max_contacts of the candidates. Lengths are in the shapes' units
// (metres); distances below are compared with the fields' own values.
struct SdfCollisionParams {
  // Seeds per pair (Halton points), >= 0; more find more of a large overlap
  // at proportional cost; 0 gives no contacts.
  std::uint64_t initial_points = 40;
  // Descent steps per seed, >= 0; 0 evaluates the seeds where they are.
  std::uint64_t iterations = 10;
  // Contacts kept per pair, 0 to 4 (larger counts as 4); 0 gives none.
  std::uint64_t max_contacts = 4;
  // Descent stops when a step lowers the objective by no more than this (m), > 0.
  float tolerance = 1e-5f;
  // Gradient length below which a gradient counts as zero (unitless, the
  // fields' gradients have length 1 where defined), > 0: descent stops there,
  // and a candidate whose gradient or normal would be that short is dropped.
  float gradient_tolerance = 1e-5f;
  // First step length of each line search, as a multiple of the gradient, > 0.
  float initial_step = 1.0f;
  // Factor a rejected step is multiplied by, in (0, 1).
  float step_shrink = 0.5f;
  // Armijo constant: a step is taken when it lowers the objective by at least
  // this fraction of the decrease the gradient predicts, in (0, 1).
  float sufficient_decrease = 0.1f;
  // Step length below which the line search gives the seed up, > 0.
  float min_step = 1e-5f;
  // Two candidates closer than this (m) on both shapes, with normals within
  // duplicate_normal_dot, are one contact (the deeper is kept), >= 0.
  float duplicate_distance = 0.001f;
  // Candidates more than this (m) behind the deepest one's contact plane are
  // dropped before the contacts are chosen, >= 0.
  float plane_tolerance = 0.005f;
  // Cosine of the largest angle between the normals of duplicates, in [-1, 1].
  float duplicate_normal_dot = 0.995f;
  // A penetrating candidate whose normal makes a larger angle than this
  // cosine (45 degrees) with the direction between its surface points is
  // dropped, in [-1, 1].
  float min_normal_cos = 0.70710677f;
};

}  // namespace phys_collision

#pragma once
// convex-decomposer: approximate convex decomposition of a closed triangle
// mesh by top-down plane cuts driven by concavity.
//
// Design note
// -----------
// Work happens in a normalised frame (box centred at the origin, longest
// side 2), so `threshold` is a distance in those units.
//
// A part is the solid cut by a set of half-spaces. Its hull is the quickhull
// of the input triangles clipped to those half-spaces: exact, because every
// corner of the cut solid lies on a clipped triangle, so no caps are needed.
// Its concavity is the largest distance from the hull to the part, measured
// at seeded samples of the hull surface against a Euclidean distance field
// of the part's voxels (inside the solid and inside the half-spaces), less
// the voxel tolerance.
//
// While fewer than `max_convex_hull` parts exist, the part with the largest
// concavity above `threshold` is cut. Candidate planes are `mcts_nodes`
// offsets along each coordinate axis and each principal axis of the part,
// scored by the larger concavity of the two sides with `mcts_max_depth`
// levels of greedy look-ahead; the best is refined `mcts_iteration` times by
// halving steps. Candidates are evaluated in parallel into their own slots,
// and ties go to the earlier candidate, so the result depends on `seed` and
// never on the number of threads.
//
// Afterwards `merge` joins parts whose joint hull stays within `threshold`
// (and, to meet `max_convex_hull`, the cheapest pairs), `extrude` pushes hull
// faces on cut planes out by `extrude_margin`, `decimate` caps hulls at
// `max_ch_vertex` vertices, and the box mode replaces each hull by its
// principal-axes box. A mesh that is not a closed manifold is first remeshed
// from its voxels (`manifold_preprocess`).

#include <array>
#include <cstdint>
#include <vector>

namespace convex_decomposer {

using Vec3 = std::array<double, 3>;
using Tri = std::array<int, 3>;

struct TriMesh {
  std::vector<Vec3> vertices;
  std::vector<Tri> triangles;
};

struct Params {
  double threshold = 0.05;   // normalised units
  int max_convex_hull = -1;  // -1: no limit
  int sample_resolution = 2000;
  int mcts_nodes = 20;
  int mcts_iteration = 5;
  int mcts_max_depth = 1;
  bool merge = false;
  bool decimate = false;
  int max_ch_vertex = 256;
  bool extrude = false;
  double extrude_margin = 0.01;
  bool box_mode = false;
  std::uint32_t seed = 0;
  // 0: evaluate candidates on the shared pool; n > 0: on an arena of n
  // threads (the result is the same either way).
  int threads = 0;
};

// Every triangle index below the vertex count; a bad one is fatal (the C
// interface checks outside input before it gets here).
void check_indices(const TriMesh& mesh);

// Decomposes a mesh given in the normalised frame. Parts are convex hulls
// with outward (counter-clockwise) triangles.
std::vector<TriMesh> decompose(const TriMesh& mesh, const Params& params);

// Normalisation: moves the box centre to the origin and scales the longest
// side to 2. Returns the input box as min x, max x, min y, max y, min z, max z.
std::array<double, 6> normalize(TriMesh& mesh);

// Every undirected edge shared by exactly two triangles that traverse it in
// opposite directions.
bool is_manifold(const TriMesh& mesh);

// Remeshes the solid into a closed manifold: marching tetrahedra over its
// voxels at `resolution` cells along the longest side.
TriMesh manifold_preprocess(const TriMesh& mesh, int resolution);

// Rotates the mesh into its principal axes; returns the rotation R
// (row-major) with p_aligned = R p.
std::array<double, 9> pca_align(TriMesh& mesh);
// p = R^T p_aligned for every vertex.
void pca_restore(TriMesh& mesh, const std::array<double, 9>& rotation);

// Signed volume of a closed mesh (positive for outward triangles).
double mesh_volume(const TriMesh& mesh);

}  // namespace convex_decomposer

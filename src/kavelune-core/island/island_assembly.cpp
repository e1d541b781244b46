#include "kavelune-core/island/island_assembly.h"

#include <algorithm>
#include <cmath>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

const IslandMember& member_of_dof(const IslandAssemblyInput& in, uint64_t dof) {
  check_index(dof, in.dof_articulation.size(), "dof to articulation");
  return in.hierarchy->member_of(in.dof_articulation[dof]);
}

// Dampings of mass group g (local index j inside its island, n dofs).
uint64_t assemble_damping(IslandedSolverData& out, const IslandAssemblyInput& in, uint64_t g,
                          uint64_t j, uint64_t n) {
  uint64_t count = 0;
  const ImplicitDampingForces& f = *in.damping;
  in.damping_lists->for_each(g, [&](uint64_t r) {
    check_index(r, f.dampings.size(), "damping force");
    check_index(r + 1, f.row_offsets.size(), "damping row offsets");
    uint64_t lo = f.row_offsets[r], hi = f.row_offsets[r + 1];
    if (lo > hi || hi > f.col_indices.size() || hi > f.values.size()) {
      fatal("damping row {} outside its storage", r);
    }
    out.damping_jacobians.begin_vector(n);
    for (uint64_t e = lo; e < hi; ++e) {
      uint64_t d = f.col_indices[e];
      const IslandMember& m = member_of_dof(in, d);
      const ArticulationAssemblyInfo& a = in.articulations[m.articulation];
      out.damping_jacobians.push(d - a.dof_start + m.group_dof_offset, f.values[e]);
    }
    out.damping_coefficients.push_back(f.dampings[r]);
    out.damping_mass_groups.push_back(j);
    ++count;
  });
  return count;
}

void copy_dofs(std::span<Real> dst, std::span<const Real> src, uint64_t s, uint64_t q, uint64_t m,
               const char* what) {
  if (s + m > src.size()) fatal("{} shorter than the articulation's dofs", what);
  std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(s), m,
              dst.begin() + static_cast<std::ptrdiff_t>(q));
}

// Island of each row (the island of its first entry) and its index inside it.
template <class Buffer>
void assign_rows(const Buffer& buf, const IslandAssemblyInput& in, std::vector<uint64_t>& counts,
                 RowAssignment& pairs) {
  pairs.clear();
  std::fill(counts.begin(), counts.end(), 0);
  for (std::size_t r = 0; r < buf.row_count(); ++r) {
    uint64_t lo = buf.row_offsets[r];
    if (buf.row_offsets[r + 1] <= lo) fatal("constraint row {} has no Jacobian entry", r);
    uint64_t island = member_of_dof(in, buf.col_indices[lo]).island;
    pairs.emplace_back(island, counts[island]++);
  }
}

// Every entry of a row must lie in the row's island: a plug-in that pushes a
// row over two articulations must have joined them in its union hook.
void check_row_island(const IslandAssemblyInput& in, std::span<const uint64_t> cols,
                      uint64_t island, uint64_t r) {
  for (uint64_t c : cols) {
    uint64_t other = member_of_dof(in, c).island;
    if (other != island) {
      fatal("constraint row {} spans islands {} and {}: its articulations were not joined", r,
            island, other);
    }
  }
}

template <class Buffer>
void map_rows(const RowAssignment& pairs, const std::vector<IslandPartition>& parts, bool uni,
              std::vector<uint64_t>& island_to_row, std::vector<uint64_t>& row_to_island) {
  island_to_row.assign(pairs.size(), 0);
  row_to_island.assign(pairs.size(), 0);
  for (std::size_t r = 0; r < pairs.size(); ++r) {
    const IslandPartition& p = parts[pairs[r].first];
    uint64_t pos = (uni ? p.uni_row_offset : p.eq_row_offset) + pairs[r].second;
    island_to_row[pos] = r;
    row_to_island[r] = pos;
  }
}

}  // namespace

void assemble_islands(ConstraintData& data, const IslandAssemblyInput& in, RowAssignment& uni_pairs,
                      RowAssignment& eq_pairs) {
  const ConstraintIslandHierarchy& h = *in.hierarchy;
  IslandedSolverData& out = data.islanded;
  const std::size_t ndof = in.v.size();
  out.reset(ndof, h.h_size_total);
  out.partitions.assign(h.islands.size(), IslandPartition{});

  // 1. Dofs, blocks and damping, island by island.
  uint64_t q = 0;
  uint64_t damping_counter = 0;
  for (std::size_t k = 0; k < h.islands.size(); ++k) {
    const ConstraintIsland& island = h.islands[k];
    IslandPartition& part = out.partitions[k];
    part.damping_offset = damping_counter;
    out.block_row_offsets.push_back(0);
    out.block_element_offsets.push_back(0);
    if (island.h_offset + island.h_size > out.mass_matrix.size()) {
      fatal("island {} block storage outside the mass matrix", k);
    }
    std::span<Real> storage = std::span(out.mass_matrix).subspan(island.h_offset, island.h_size);
    for (uint64_t j = 0; j < island.num_massgroups; ++j) {
      uint64_t gi = island.massgroup_offset + j;
      check_index(gi, h.mass_groups.size(), "mass group");
      const MassGroup& g = h.mass_groups[gi];
      const uint64_t n = g.num_dofs;
      damping_counter += assemble_damping(out, in, gi, j, n);

      if (g.h_offset + n * n > storage.size()) fatal("mass group block outside its island");
      std::span<Real> block = storage.subspan(g.h_offset, n * n);
      std::fill(block.begin(), block.end(), Real(0));
      uint64_t p = 0;
      for (uint64_t mi = 0; mi < g.num_members; ++mi) {
        check_index(g.member_offset + mi, h.members.size(), "island member");
        const IslandMember& mem = h.members[g.member_offset + mi];
        check_index(mem.articulation, in.articulations.size(), "articulation");
        const ArticulationAssemblyInfo& a = in.articulations[mem.articulation];
        const uint64_t m = a.num_dofs, s = a.dof_start;
        if (q + m > ndof) fatal("island dofs exceed the dof count {}", ndof);
        if (a.mass_matrix_offset + m * m > in.mass_matrix.size()) {
          fatal("articulation {} inertia block outside the mass matrix", mem.articulation);
        }
        for (uint64_t c = 0; c < m; ++c) {
          // Column c of the articulation block → column p + c of the group block.
          std::copy_n(
              in.mass_matrix.begin() + static_cast<std::ptrdiff_t>(a.mass_matrix_offset + c * m), m,
              block.begin() + static_cast<std::ptrdiff_t>(p + (p + c) * n));
        }
        copy_dofs(out.v, in.v, s, q, m, "velocities");
        copy_dofs(out.acceleration, in.acceleration, s, q, m, "accelerations");
        copy_dofs(out.applied_force, in.applied_force, s, q, m, "applied forces");
        copy_dofs(out.applied_acceleration, in.applied_acceleration, s, q, m,
                  "applied accelerations");
        copy_dofs(out.bias_force, in.bias_force, s, q, m, "bias forces");
        copy_dofs(out.relative_dof_damping, in.relative_dof_damping, s, q, m, "dof dampings");
        if (a.dof_parents.size() != m) {
          fatal("assertion `left == right` failed\n  left: {}\n right: {}", a.dof_parents.size(),
                m);
        }
        for (uint64_t i = 0; i < m; ++i) {
          uint64_t par = a.dof_parents[i];
          out.etree_parents[q + i] = par == kNone ? kNone : par + p;
        }
        p += m;
        q += m;
      }
      out.block_row_offsets.push_back(out.block_row_offsets.back() + n);
      out.block_element_offsets.push_back(out.block_element_offsets.back() + n * n);
    }
    part.num_damping = damping_counter - part.damping_offset;
  }
  if (q != ndof) {
    fatal("assertion `left == right` failed\n  left: {}\n right: {}", q, ndof);
  }

  // 2. Row assignment and partitions.
  std::vector<uint64_t>& uni_counts = data.uni_row_to_island;  // reused as scratch below
  std::vector<uint64_t>& eq_counts = data.eq_row_to_island;
  uni_counts.assign(h.islands.size(), 0);
  eq_counts.assign(h.islands.size(), 0);
  assign_rows(data.unilateral, in, uni_counts, uni_pairs);
  assign_rows(data.equality, in, eq_counts, eq_pairs);
  uint64_t dof_off = 0, group_off = 0, value_off = 0, uni_off = 0, eq_off = 0;
  for (std::size_t k = 0; k < h.islands.size(); ++k) {
    const ConstraintIsland& island = h.islands[k];
    IslandPartition& part = out.partitions[k];
    part.dof_offset = dof_off;
    part.num_dofs = island.num_dofs;
    part.massgroup_offset = group_off;
    part.num_massgroups = island.num_massgroups;
    part.block_value_offset = value_off;
    part.num_block_values = island.h_size;
    part.uni_row_offset = uni_off;
    part.num_uni_rows = uni_counts[k];
    part.eq_row_offset = eq_off;
    part.num_eq_rows = eq_counts[k];
    part.has_dof_damping = island.has_acc_damping;
    dof_off += island.num_dofs;
    group_off += island.num_massgroups + 1;
    value_off += island.h_size;
    uni_off += uni_counts[k];
    eq_off += eq_counts[k];
  }
  map_rows<UnilateralBuffer>(uni_pairs, out.partitions, true, data.uni_island_to_row,
                             data.uni_row_to_island);
  map_rows<EqualityBuffer>(eq_pairs, out.partitions, false, data.eq_island_to_row,
                           data.eq_row_to_island);

  // 3. Warm starts in island order.
  out.lambda.resize(data.uni_island_to_row.size());
  for (std::size_t pos = 0; pos < out.lambda.size(); ++pos) {
    out.lambda[pos] = data.unilateral.warm_starts[data.uni_island_to_row[pos]];
  }
  out.eq_lambda.resize(data.eq_island_to_row.size());
  for (std::size_t pos = 0; pos < out.eq_lambda.size(); ++pos) {
    out.eq_lambda[pos] = data.equality.warm_starts[data.eq_island_to_row[pos]];
  }

  // 4. Rows, island by island, columns in island dof order.
  for (std::size_t k = 0; k < h.islands.size(); ++k) {
    const IslandPartition& part = out.partitions[k];
    out.J_uni.begin_matrix();
    for (uint64_t pos = part.uni_row_offset; pos < part.uni_row_offset + part.num_uni_rows; ++pos) {
      uint64_t r = data.uni_island_to_row[pos];
      const UnilateralRowInfo& row = data.unilateral.rows[r];
      uint64_t normal = 0;
      if (row.tangent_friction.is_present()) {
        uint64_t nr = row.tangent_friction.normal_jacobi_index;
        check_index(nr, data.uni_row_to_island.size(), "friction normal row");
        uint64_t npos = data.uni_row_to_island[nr];
        if (npos < part.uni_row_offset || npos >= part.uni_row_offset + part.num_uni_rows) {
          fatal("friction row {} and its normal row {} lie in different islands", r, nr);
        }
        normal = npos - part.uni_row_offset;
      }
      check_row_island(in, data.unilateral.row_cols(r), k, r);
      out.append_unilateral_row(row, normal, data.unilateral.row_cols(r),
                                data.unilateral.row_values(r), h.dof_island_index);
    }
    out.J_uni.end_matrix(part.num_dofs);
  }
  for (std::size_t k = 0; k < h.islands.size(); ++k) {
    const IslandPartition& part = out.partitions[k];
    out.J_eq.begin_matrix();
    for (uint64_t pos = part.eq_row_offset; pos < part.eq_row_offset + part.num_eq_rows; ++pos) {
      uint64_t r = data.eq_island_to_row[pos];
      check_row_island(in, data.equality.row_cols(r), k, r);
      out.append_equality_row(data.equality.rows[r], data.equality.row_cols(r),
                              data.equality.row_values(r), h.dof_island_index);
    }
    out.J_eq.end_matrix(part.num_dofs);
  }
}

}  // namespace kavelune_core

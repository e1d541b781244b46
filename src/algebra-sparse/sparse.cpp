#include "algebra-sparse/sparse.h"

#include <cmath>
#include <utility>

#include "kavel-utils/fatal.h"

namespace algebra_sparse {

using kavel_utils::fatal;

Real SparseVector::dot(std::span<const Real> dense) const {
  if (indices.size() != values.size()) fatal("sparse vector index/value length mismatch");
  Real sum = 0;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    kavel_utils::check_index(indices[k], dense.size(), "sparse dot");
    sum += values[k] * dense[indices[k]];
  }
  return sum;
}

SparseVector CsrMatrix::row(std::size_t r) const {
  kavel_utils::check_index(r + 1, row_offsets.size(), "csr row");
  uint64_t lo = row_offsets[r], hi = row_offsets[r + 1];
  if (lo > hi || hi > col_indices.size() || hi > values.size()) {
    fatal("range start index {} out of range for slice of length {}", lo, col_indices.size());
  }
  return {col_indices.subspan(lo, hi - lo), values.subspan(lo, hi - lo)};
}

void CsrMatrixSet::clear() {
  col_indices.clear();
  values.clear();
  row_offsets.clear();
  ranges.clear();
  n_cols.clear();
  matrix_entry_start_ = row_entry_start_ = 0;
}

void CsrMatrixSet::begin_matrix() {
  matrix_entry_start_ = values.size();
  row_entry_start_ = values.size();
  ranges.push_back({values.size(), 0, row_offsets.size(), 1});
  row_offsets.push_back(0);
}

void CsrMatrixSet::push(uint64_t col, Real value, Real zero_threshold) {
  if (!(std::fabs(value) > zero_threshold)) fatal("Cannot push zero value to Sparse Vec");
  if (col_indices.size() > row_entry_start_ && !(col_indices.back() < col)) {
    fatal("sparse element indices must be in ascending order");
  }
  col_indices.push_back(col);
  values.push_back(value);
}

void CsrMatrixSet::end_row() {
  if (ranges.empty()) fatal("CsrMatrixSet::end_row without an open matrix");
  row_offsets.push_back(values.size() - matrix_entry_start_);
  ranges.back().row_offset_count += 1;
  row_entry_start_ = values.size();
}

void CsrMatrixSet::end_matrix(uint64_t columns) {
  if (ranges.empty()) fatal("CsrMatrixSet::end_matrix without an open matrix");
  ranges.back().entry_count = values.size() - matrix_entry_start_;
  n_cols.push_back(columns);
}

CsrMatrix CsrMatrixSet::matrix(std::size_t i) const {
  kavel_utils::check_index(i, ranges.size(), "csr matrix set");
  kavel_utils::check_index(i, n_cols.size(), "csr matrix set columns");
  const CsrMatrixRange& r = ranges[i];
  if (r.entry_start + r.entry_count > values.size() ||
      r.row_offset_start + r.row_offset_count > row_offsets.size()) {
    fatal("csr matrix {} outside its set", i);
  }
  return {std::span<const uint64_t>(row_offsets).subspan(r.row_offset_start, r.row_offset_count),
          std::span<const uint64_t>(col_indices).subspan(r.entry_start, r.entry_count),
          std::span<const Real>(values).subspan(r.entry_start, r.entry_count), n_cols[i]};
}

void SparseVectorSet::clear() {
  indices.clear();
  values.clear();
  ranges.clear();
  dims.clear();
}

void SparseVectorSet::begin_vector(uint64_t dim) {
  ranges.push_back({indices.size(), values.size(), 0});
  dims.push_back(dim);
}

void SparseVectorSet::push(uint64_t index, Real value) {
  if (ranges.empty()) fatal("SparseVectorSet::push without a vector");
  if (!(std::fabs(value) > Real(1e-4))) fatal("Cannot push zero value to sparse vector");
  SparseVectorRange& r = ranges.back();
  if (r.count > 0) {
    uint64_t prev = indices[r.index_start + r.count - 1];
    if (!(index > prev)) {
      fatal("Sparse vector indices must be in ascending order, got {} after {}", index, prev);
    }
  }
  if (!(index < dims.back())) {
    fatal("Index {} out of bounds for vector with dim {}", index, dims.back());
  }
  indices.push_back(index);
  values.push_back(value);
  r.count += 1;
}

SparseVector SparseVectorSet::vector(std::size_t i) const {
  kavel_utils::check_index(i, ranges.size(), "sparse vector set");
  const SparseVectorRange& r = ranges[i];
  if (r.index_start + r.count > indices.size() || r.value_start + r.count > values.size()) {
    fatal("sparse vector {} outside its set", i);
  }
  return {std::span<const uint64_t>(indices).subspan(r.index_start, r.count),
          std::span<const Real>(values).subspan(r.value_start, r.count)};
}

uint64_t BlockDiagonal::block_dim(std::size_t i) const {
  kavel_utils::check_index(i + 1, block_row_offsets.size(), "block row offsets");
  return block_row_offsets[i + 1] - block_row_offsets[i];
}

std::span<Real> BlockDiagonal::block(std::size_t i) const {
  uint64_t d = block_dim(i);
  kavel_utils::check_index(i + 1, block_element_offsets.size(), "block element offsets");
  uint64_t lo = block_element_offsets[i], hi = block_element_offsets[i + 1];
  if (lo > hi || hi > values.size() || hi - lo < d * d) fatal("block {} outside its storage", i);
  return values.subspan(lo, d * d);
}

void EliminationTree::link(std::span<uint64_t> parents, uint64_t a, uint64_t b) {
  if (a > b) std::swap(a, b);
  if (a == b) return;
  kavel_utils::check_index(b, parents.size(), "elimination tree row");
  uint64_t u = b;
  for (;;) {
    uint64_t p = parents[u];
    if (p == kNoParent) {
      parents[u] = a;
      return;
    }
    if (p == a) return;
    if (p < a) {
      parents[u] = a;
      u = a;
      a = p;
    } else {
      u = p;
    }
  }
}

void fill_row_block_index(std::span<const uint64_t> offsets, std::span<uint64_t> row_block) {
  if (offsets.size() < 2) return;
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
    uint64_t lo = offsets[i], hi = offsets[i + 1];
    if (hi < lo) fatal("slice index starts at {} but ends at {}", lo, hi);
    if (hi > row_block.size()) {
      fatal("range end index {} out of range for slice of length {}", hi, row_block.size());
    }
    for (uint64_t r = lo; r < hi; ++r) row_block[r] = i;
  }
}

}  // namespace algebra_sparse

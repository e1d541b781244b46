#include "collision/phys-collision/pair_results.h"

#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"

namespace phys_collision {

using kavel_utils::fatal;

void ContactManifold::push(const Vec3f& point, float depth, std::uint32_t feature_id) {
  if (count >= kMaxContacts) {
    fatal("index out of bounds: the len is {} but the index is {}", kMaxContacts, count);
  }
  contacts[count] = {point, depth, feature_id};
  ++count;
}

void ContactManifold::flip() {
  for (std::uint64_t k = 0; k < count; ++k) {
    contacts[k].point = contacts[k].point + normal * contacts[k].depth - translation;
  }
  normal = -normal;
  translation = -translation;
}

void ContactManifoldWide::reset() {
  points = {};
  depth = {};
  feature_id = {};
  valid = {};
  normal = {};
  normal[0] = {1.0f, 1.0f, 1.0f, 1.0f};
}

void flip_concave_contact(ConcaveContact& c) {
  c.point = c.point + c.normal * c.depth - c.translation;
  c.translation = -c.translation;
  c.normal = -c.normal;
}

// --- SlotTable ---------------------------------------------------------------

template <class T>
std::uint64_t SlotTable<T>::insert(T value) {
  const std::uint64_t key = insert_recycled();
  slots_[key & 0xffffffffull].value = std::move(value);
  return key;
}

template <class T>
std::uint64_t SlotTable<T>::insert_recycled() {
  std::uint32_t index;
  if (free_head_ < slots_.size()) {
    index = free_head_;
    Slot& s = slots_[index];
    if (s.occupied) fatal("internal error: entered unreachable code");
    free_head_ = s.next_free;
    s.occupied = true;
  } else {
    if (slots_.size() >= 0xffffffffull) fatal("index out of range");
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{T{}, 1, 0, true});
    free_head_ = static_cast<std::uint32_t>(slots_.size());
  }
  ++occupied_;
  return std::uint64_t{index} | (std::uint64_t{slots_[index].generation} << 32);
}

template <class T>
T* SlotTable<T>::get(std::uint64_t key) {
  const std::uint64_t index = key & 0xffffffffull;
  const auto generation = static_cast<std::uint32_t>(key >> 32);
  if (index >= slots_.size()) return nullptr;
  Slot& s = slots_[index];
  if (!s.occupied || s.generation != generation) return nullptr;
  return &s.value;
}

template <class T>
void SlotTable<T>::clear() {
  const auto n = static_cast<std::uint32_t>(slots_.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    Slot& s = slots_[i];
    if (s.occupied) {
      ++s.generation;
      s.occupied = false;
    }
    s.next_free = i + 1;
  }
  free_head_ = 0;
  occupied_ = 0;
}

template class SlotTable<PairSlot>;
template class SlotTable<ConcaveAccumulator>;

// --- PairResults -------------------------------------------------------------

PairResults::PairResults() : slots_(1024), accumulators_(1024) {
  open_.reserve(16);
}

PairHandle PairResults::insert_convex_pair(std::uint64_t user_value) {
  return slots_.insert(PairSlot{user_value, kNoPair, 0});
}

PairHandle PairResults::insert_concave_pair(std::uint64_t user_value, std::uint64_t expected) {
  // A recycled accumulator keeps its candidate list's storage, so a warm
  // pass files concave pairs without allocating.
  const std::uint64_t acc_id = accumulators_.insert_recycled();
  ConcaveAccumulator& acc = *accumulators_.get(acc_id);
  acc.expected = expected;
  acc.received = 0;
  acc.candidates.clear();
  if (acc.candidates.capacity() < 16) acc.candidates.reserve(16);
  return slots_.insert(PairSlot{user_value, acc_id, 1});
}

void PairResults::set_expected(PairHandle handle, std::uint64_t expected) {
  PairSlot* slot = slots_.get(handle);
  if (slot == nullptr || slot->state != 1) fatal("invalid pair handle {:#x}", handle);
  ConcaveAccumulator* acc = accumulators_.get(slot->accumulator);
  if (acc == nullptr) fatal("invalid accumulator id {:#x}", slot->accumulator);
  acc->expected = expected;
}

std::uint64_t PairResults::user_value(PairHandle handle) const {
  const PairSlot* slot = slots_.get(handle);
  if (slot == nullptr) fatal("invalid pair handle {:#x}", handle);
  return slot->user_value;
}

void PairResults::add_convex(PairHandle handle, const ContactManifold& m, ManifoldSink& sink) {
  PairSlot* slot = slots_.get(handle);
  if (slot == nullptr) fatal("invalid pair handle {:#x}", handle);
  if (slot->state == 0) {
    if (m.count > 0) sink.convex(slot->user_value, m);
    return;
  }
  ConcaveAccumulator* acc = accumulators_.get(slot->accumulator);
  if (acc == nullptr) fatal("invalid accumulator id {:#x}", slot->accumulator);
  if (m.count > ContactManifold::kMaxContacts) {
    fatal("index out of bounds: the len is {} but the index is {}", ContactManifold::kMaxContacts,
          m.count);
  }
  acc->received += 1;
  for (std::uint64_t k = 0; k < m.count; ++k) {
    const ContactPoint& c = m.contacts[k];
    acc->candidates.push_back({m.translation, m.normal, c.point, c.depth, c.feature_id});
  }
  if (acc->received != acc->expected) return;
  if (!acc->candidates.empty()) {
    const ConcaveManifold reduced = reduce_concave_contacts(acc->candidates, open_);
    if (reduced.count > 0) sink.concave(slot->user_value, reduced);
  }
  acc->expected = 0;
  acc->received = 0;
  acc->candidates.clear();
}

void PairResults::clear() {
  slots_.clear();
  accumulators_.clear();
}

// --- Reduction ---------------------------------------------------------------

ConcaveManifold reduce_concave_contacts(std::span<const ConcaveContact> c,
                                        std::vector<std::pair<std::uint32_t, float>>& open) {
  ConcaveManifold result;
  const std::size_t n = c.size();
  if (n == 0) return result;

  auto proj = [&](std::size_t j) {
    const Vec3f& p = c[j].point;
    return (p.x() * 0.8991f + p.y() * 0.4103f) + p.z() * 0.1526f;
  };
  // 1. The extreme point along the reference direction.
  float lo = kFloatMax;
  std::size_t lo_index = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const float pj = proj(j);
    if (pj < lo) {
      lo = pj;
      lo_index = j;
    }
  }
  const Vec3f a = c[lo_index].point;
  // 2. The cloud's extent from that point.
  float l = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    const float d2 = (c[j].point - a).squaredNorm();
    if (d2 > l) l = d2;
  }
  const float extent = std::sqrt(l);

  // 3. Initial scores: depth, with a small bias along the reference direction.
  open.clear();
  std::size_t first = n;
  float best = -kFloatMax;
  for (std::size_t j = 0; j < n; ++j) {
    float s = c[j].depth;
    if (c[j].depth > 0.0f) s += (proj(j) - lo) * 0.001f * extent;
    open.emplace_back(static_cast<std::uint32_t>(j), s);
    if (s > best) {
      best = s;
      first = j;
    }
  }
  // 4. No usable score (every score NaN or at the floor).
  if (first == n) return result;

  auto remove_at = [&](std::size_t pos) {
    open[pos] = open.back();
    open.pop_back();
  };
  for (std::size_t pos = 0; pos < open.size(); ++pos) {
    if (open[pos].first == first) {
      remove_at(pos);
      break;
    }
  }
  result.contacts[0] = c[first];
  result.count = 1;
  if (extent < 1e-6f) return result;
  // From here a score is the smallest weighted difference to the contacts
  // already chosen. Carrying the depth over as a starting score would cap
  // every score at the depth, so on flat ground the choice would follow the
  // reference direction and bunch the contacts instead of spreading them.
  for (auto& entry : open) entry.second = kFloatMax;

  const float k = 400.0f / extent;
  const float inv = 1.0f / l;
  const float eps = 1e-6f * l;
  while (!open.empty() && result.count < ConcaveManifold::kMaxContacts) {
    const ConcaveContact& last = result.contacts[result.count - 1];
    constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t best_pos = kNone;
    float best_score = -kFloatMax;
    std::size_t pos = 0;
    while (pos < open.size()) {
      const ConcaveContact& cj = c[open[pos].first];
      const float d2 = (last.point - cj.point).squaredNorm();
      const float J = (d2 - eps) * inv;
      const float F = (last.normal.dot(cj.normal) - 0.99999f) * -1.00001f;
      // A candidate counts as new when it differs from the last choice in
      // position or in normal. (Requiring both, min(max(J, F), J * F), would
      // leave a box on flat terrain, whose contacts share one normal, with a
      // single contact.)
      const float g = maxnum(J, F);
      const float v = g < 0.0f ? 0.0f : (cj.depth * k + 1.0f) * g;
      if (v <= 1e-6f) {
        // The last entry moves into this place; keep tracking the best one.
        if (best_pos == open.size() - 1) best_pos = pos;
        remove_at(pos);
        continue;
      }
      float s = minnum(open[pos].second, v);
      open[pos].second = s;
      if (s > best_score) {
        best_score = s;
        best_pos = pos;
      }
      ++pos;
    }
    if (best_pos == kNone) break;
    result.contacts[result.count] = c[open[best_pos].first];
    result.count += 1;
    remove_at(best_pos);
  }
  return result;
}

}  // namespace phys_collision

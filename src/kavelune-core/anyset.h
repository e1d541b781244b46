#pragma once
// AnySet: a set of components keyed by type.
//
// A compiled model is one set (read-only while worlds step), each world's
// data is another, and each thread's step workspace a third. A set holds at
// most one component per type, each boxed on its own so references stay
// valid while the set grows. Lookups of a statically known type never
// allocate: they first try a small direct-mapped table of (exact dynamic type,
// component) slots and only on a miss probe the hash map. The slots are
// written only by the mutating calls (insert, insert_any, put_back, take,
// remove, clone, move), never by a lookup, so read-only lookups from many
// threads on one set stay as safe as plain map reads. A set has no lock: the
// model set is shared read-only, a world set is used by one thread at a time.
//
// Broken invariants (a missing component, a type inserted twice, a query that
// names a type twice) are fatal with fixed texts followed by the type path.
// A failed call leaves the set as it was.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-core/type_info.h"

namespace kavelune_core {

class AnySet;

// The interface of one entry. Model components may give new worlds data of
// their own (`world_data_for`); workspace components may re-prepare
// themselves when the workspace moves to another model (`prepare_for_model`).
class Component {
 public:
  virtual ~Component() = default;
  virtual TypeId type_id() const = 0;
  virtual std::string_view type_path() const = 0;
  virtual std::unique_ptr<Component> clone() const = 0;
  virtual void world_data_for(const AnySet& model,
                              std::vector<std::unique_ptr<Component>>& out) const {}
  virtual void prepare_for_model(const AnySet& model) {}
};

template <class T>
class Boxed final : public Component {
 public:
  template <class... Args>
  explicit Boxed(Args&&... args) : value(std::forward<Args>(args)...) {}

  TypeId type_id() const override { return type_id_of<T>(); }
  std::string_view type_path() const override { return type_path_of<T>(); }
  std::unique_ptr<Component> clone() const override { return std::make_unique<Boxed<T>>(value); }
  void world_data_for(const AnySet& model,
                      std::vector<std::unique_ptr<Component>>& out) const override {
    if constexpr (requires { value.world_data_for(model, out); }) value.world_data_for(model, out);
  }
  void prepare_for_model(const AnySet& model) override {
    if constexpr (requires { value.prepare_for_model(model); }) value.prepare_for_model(model);
  }

  T value;
};

template <class T, class... Args>
std::unique_ptr<Component> make_component(Args&&... args) {
  return std::make_unique<Boxed<T>>(std::forward<Args>(args)...);
}

namespace detail {
[[noreturn]] void fatal_missing(const char* prefix, std::string_view path);
[[noreturn]] void fatal_duplicate_query();

template <class M>
using query_ref_t = std::conditional_t<std::is_const_v<M>, M&, M&>;

template <std::size_t N>
void check_distinct(std::array<TypeId, N> ids) {
  if constexpr (N == 2) {
    if (ids[0] == ids[1]) fatal_duplicate_query();
  } else if constexpr (N > 2) {
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 1; i < N; ++i) {
      if (ids[i - 1] == ids[i]) fatal_duplicate_query();
    }
  }
}
}  // namespace detail

class AnySet {
  using Map = std::unordered_map<TypeId, std::unique_ptr<Component>, TypeIdHash>;

 public:
  // A component out of its set, still holding the set's map node so that
  // putting it back allocates nothing.
  template <class T>
  class Taken {
   public:
    T& operator*() const { return value(); }
    T* operator->() const { return &value(); }
    T& value() const { return static_cast<Boxed<T>&>(*node_.mapped()).value; }

   private:
    friend class AnySet;
    explicit Taken(Map::node_type node) : node_(std::move(node)) {}
    Map::node_type node_;
  };

  AnySet() = default;
  // The components stay where they are (the map's nodes move), so the slots
  // move with them; the moved-from set is left empty.
  AnySet(AnySet&& other) noexcept
      : map_(std::move(other.map_)), slots_(std::exchange(other.slots_, {})) {
    other.map_.clear();
  }
  AnySet& operator=(AnySet&& other) noexcept {
    if (this != &other) {
      map_ = std::move(other.map_);
      slots_ = std::exchange(other.slots_, {});
      other.map_.clear();
    }
    return *this;
  }
  AnySet(const AnySet&) = delete;
  AnySet& operator=(const AnySet&) = delete;

  // Deep copy: every component copied with its own clone.
  AnySet clone() const;

  // Adds T; a T already present is fatal "data already exists " + path and
  // leaves the set unchanged.
  template <class T>
  T& insert(T value) {
    constexpr TypeId id = type_id_of<T>();
    if (map_.contains(id)) fatal_exists(type_path_of<T>());
    auto boxed = std::make_unique<Boxed<T>>(std::move(value));
    T& ref = boxed->value;
    Component* c = boxed.get();
    map_.emplace(id, std::move(boxed));
    fill_slot(id, c);
    after_insert();
    return ref;
  }

  // Adds a component under its own identity, replacing (and returning) one of
  // the same type.
  std::unique_ptr<Component> insert_any(std::unique_ptr<Component> component);

  template <class T>
  void put_back(Taken<T>&& taken) {
    const TypeId id = taken.node_.key();
    if (auto it = map_.find(id); it != map_.end()) {
      clear_slot(id, it->second.get());
      map_.erase(it);
    }
    Component* c = taken.node_.mapped().get();
    map_.insert(std::move(taken.node_));
    fill_slot(id, c);
    after_insert();
  }

  template <class T>
  const T* try_get() const {
    const Slot& slot = slots_[slot_index(type_id_of<T>())];
    if (slot.type == &typeid(Boxed<T>)) return &static_cast<const Boxed<T>*>(slot.component)->value;
    auto it = map_.find(type_id_of<T>());
    return it == map_.end() ? nullptr : &downcast<T>(*it->second);
  }
  template <class T>
  T* try_get_mut() {
    return const_cast<T*>(std::as_const(*this).try_get<T>());
  }
  template <class T>
  const T& get() const {
    const T* p = try_get<T>();
    if (p == nullptr) detail::fatal_missing("Type not found: ", type_path_of<T>());
    return *p;
  }
  template <class T>
  const T& get_data() const {
    const T* p = try_get<T>();
    if (p == nullptr) detail::fatal_missing("Data not found: ", type_path_of<T>());
    return *p;
  }
  template <class T>
  T& get_mut() {
    return const_cast<T&>(std::as_const(*this).get<T>());
  }
  template <class T>
  bool contains() const {
    return map_.contains(type_id_of<T>());
  }

  // Removes T and hands it out; absent is fatal "Type not found: " + path.
  template <class T>
  Taken<T> take() {
    auto it = map_.find(type_id_of<T>());
    if (it == map_.end()) detail::fatal_missing("Type not found: ", type_path_of<T>());
    downcast<T>(*it->second);
    clear_slot(it->first, it->second.get());
    return Taken<T>(map_.extract(it));
  }

  // Removes T if present.
  template <class T>
  std::optional<T> remove() {
    auto it = map_.find(type_id_of<T>());
    if (it == map_.end()) return std::nullopt;
    std::optional<T> out(std::move(downcast<T>(*it->second)));
    clear_slot(it->first, it->second.get());
    map_.erase(it);
    return out;
  }

  template <class T, class F>
  T& get_or_insert_with(F&& make) {
    if (T* p = try_get_mut<T>()) return *p;
    return insert<T>(std::forward<F>(make)());
  }

  // Several references at once, `const T` members shared and plain `T`
  // members exclusive. Sound only because the members are distinct types, so
  // distinctness is checked before any lookup.
  template <class... Ms>
  std::tuple<Ms&...> query() {
    detail::check_distinct(
        std::array<TypeId, sizeof...(Ms)>{type_id_of<std::remove_const_t<Ms>>()...});
    return std::tuple<Ms&...>{member<Ms>()...};
  }

  // Like query over a world set, but a shared member the world lacks comes
  // from the model set (a world may override a model component). Exclusive
  // members always come from the world, so the model stays read-only.
  template <class... Ms>
  static std::tuple<Ms&...> query_with_model(const AnySet& model, AnySet& world) {
    detail::check_distinct(
        std::array<TypeId, sizeof...(Ms)>{type_id_of<std::remove_const_t<Ms>>()...});
    return std::tuple<Ms&...>{world.member_with_model<Ms>(model)...};
  }

  std::size_t len() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

  // Visits (identity, component) in unspecified order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& [id, c] : map_) f(id, *c);
  }
  template <class F>
  void for_each_mut(F&& f) {
    for (auto& [id, c] : map_) f(id, *c);
  }

 private:
  template <class T>
  static T& downcast(Component& c) {
    if (c.type_id() != type_id_of<T>() || typeid(c) != typeid(Boxed<T>)) fatal_downcast();
    return static_cast<Boxed<T>&>(c).value;
  }
  template <class T>
  static const T& downcast(const Component& c) {
    return downcast<T>(const_cast<Component&>(c));
  }

  template <class M>
  M& member() {
    if constexpr (std::is_const_v<M>) {
      return get<std::remove_const_t<M>>();
    } else {
      return get_mut<M>();
    }
  }
  template <class M>
  M& member_with_model(const AnySet& model) {
    if constexpr (std::is_const_v<M>) {
      using T = std::remove_const_t<M>;
      if (const T* p = try_get<T>()) return *p;
      return model.get<T>();
    } else {
      return get_mut<M>();
    }
  }

  // One slot of the lookup table. `type` is the exact dynamic type of
  // `component` (`typeid(*component)`), so a slot answers a lookup of T only
  // when the entry is a genuine Boxed<T>: anything else (an empty slot,
  // another type sharing the slot, an entry whose identity lies) falls back to
  // the map and its checks, so the table changes speed, never results.
  // Invariant: a filled slot names a component held by `map_` under a key
  // whose slot index is that slot's; the first type to claim a slot keeps it.
  struct Slot {
    const std::type_info* type = nullptr;
    Component* component = nullptr;
  };
  // 128 slots keep the core components of a world or workspace apart; the
  // top bits of the mixed identity pick the slot (a constant per type).
  static constexpr std::size_t kSlots = 128;
  static constexpr std::size_t slot_index(TypeId id) {
    return static_cast<std::size_t>(fx_hash(id.hi ^ id.lo) >> 57);
  }
  void fill_slot(TypeId id, Component* c) {
    Slot& slot = slots_[slot_index(id)];
    if (slot.component == nullptr) slot = Slot{&typeid(*c), c};
  }
  // Empties the slot if it holds `c`, the entry under `id`; call before the
  // entry leaves the map or its box is replaced.
  void clear_slot(TypeId id, const Component* c) {
    Slot& slot = slots_[slot_index(id)];
    if (slot.component == c) slot = Slot{};
  }

  // Renews the set's ModelUid, if it holds one: every change of a model set
  // makes it a new model for the workspaces prepared from it.
  void after_insert();
  [[noreturn]] static void fatal_exists(std::string_view path);
  [[noreturn]] static void fatal_downcast();

  Map map_;
  std::array<Slot, kSlots> slots_{};
};

// RAII form of take/put_back: the component is out of the set while a stage
// lends the sets to plug-ins, and goes back also when a fatal error unwinds.
template <class T>
class Detached {
 public:
  Detached(AnySet& set) : set_(set), taken_(set.take<T>()) {}
  ~Detached() { set_.put_back(std::move(*taken_)); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;
  T& operator*() const { return taken_->value(); }
  T* operator->() const { return &taken_->value(); }

 private:
  AnySet& set_;
  std::optional<AnySet::Taken<T>> taken_;
};

}  // namespace kavelune_core

#pragma once
// One table-driven reader for the schema records: each row names an
// attribute and the record member it fills; the member's type picks the
// typed read, and an optional keep rule drops values that mean "unset".

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "brevant-usd-scene/attr.h"

namespace brevant_usd_scene {

enum class Keep { Any, NonZero, AllFinite, AnyNonZero };

template <class R>
struct AttrRow {
  std::string_view name;
  std::variant<std::optional<bool> R::*, std::optional<std::int64_t> R::*,
               std::optional<double> R::*, std::optional<std::string> R::*,
               std::optional<std::array<double, 3>> R::*, std::optional<std::array<double, 4>> R::*>
      member;
  Keep keep = Keep::Any;
};

namespace detail {
template <class T>
bool kept(const T& v, Keep k) {
  if constexpr (std::is_same_v<T, double>) {
    if (k == Keep::NonZero) return v != 0.0;  // NaN counts as not zero
  } else if constexpr (std::is_same_v<T, std::array<double, 3>> ||
                       std::is_same_v<T, std::array<double, 4>>) {
    if (k == Keep::AllFinite) {
      for (double x : v)
        if (!std::isfinite(x)) return false;
    }
    if (k == Keep::AnyNonZero) {
      for (double x : v)
        if (x != 0.0) return true;
      return false;
    }
  }
  return true;
}
template <class T>
UsdRead<T> read_as(const UsdAttrHandle& h) {
  if constexpr (std::is_same_v<T, bool>) return read_usd_attr_bool(h);
  if constexpr (std::is_same_v<T, std::int64_t>) return read_usd_attr_int64(h);
  if constexpr (std::is_same_v<T, double>) return read_usd_attr_double(h);
  if constexpr (std::is_same_v<T, std::string>) return read_usd_attr_text(h);
  if constexpr (std::is_same_v<T, std::array<double, 3>>) return read_usd_attr_vec3(h);
  if constexpr (std::is_same_v<T, std::array<double, 4>>) return read_usd_attr_quat(h);
}
}  // namespace detail

// Reads every row in order on `prim`; attribute names are `prefix` + row name.
template <class R>
UsdResult<void> read_attr_rows(const UsdPrimHandle& prim, std::span<const AttrRow<R>> rows, R& out,
                               std::string_view prefix = {}) {
  for (const auto& row : rows) {
    UsdAttrHandle h = usd_prim_attribute(prim, std::string(prefix) + std::string(row.name));
    std::optional<UsdError> err;
    std::visit(
        [&](auto member) {
          using T = typename std::remove_reference_t<decltype(out.*member)>::value_type;
          auto v = detail::read_as<T>(h);
          if (!v) {
            err = v.error();
          } else if (*v && detail::kept(**v, row.keep)) {
            out.*member = **v;
          }
        },
        row.member);
    if (err) return std::unexpected(*err);
  }
  return {};
}

// Notes every attribute of `names` that has a value, in order.
UsdResult<void> note_authored(const UsdPrimHandle& prim, std::string_view schema,
                              std::span<const std::string_view> names, UsdUnsupportedList& notes);

UsdResult<void> push_usd_unsupported_attribute_path(UsdUnsupportedList& notes,
                                                    const std::string& prim_path,
                                                    std::string_view schema,
                                                    const std::string& attribute_path);

}  // namespace brevant_usd_scene

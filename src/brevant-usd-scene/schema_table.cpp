#include "brevant-usd-scene/schema_table.h"

namespace brevant_usd_scene {

UsdResult<void> push_usd_unsupported_attribute_path(UsdUnsupportedList& notes,
                                                    const std::string& prim_path,
                                                    std::string_view schema,
                                                    const std::string& attribute_path) {
  std::size_t dot = attribute_path.rfind('.');
  if (dot == std::string::npos)
    return usd_error("attribute path has no property name: " + attribute_path);
  notes.push_back({prim_path, std::string(schema), attribute_path.substr(dot + 1)});
  return {};
}

UsdResult<void> note_authored(const UsdPrimHandle& prim, std::string_view schema,
                              std::span<const std::string_view> names, UsdUnsupportedList& notes) {
  for (auto name : names) {
    UsdAttrHandle h = usd_prim_attribute(prim, std::string(name));
    auto has = usd_attr_has_value(h);
    if (!has) return std::unexpected(has.error());
    if (!*has) continue;
    auto r = push_usd_unsupported_attribute_path(notes, prim.path, schema, h.path);
    if (!r) return r;
  }
  return {};
}

}  // namespace brevant_usd_scene

#pragma once
// A layer: the specs of one file keyed by path, as the file authors them.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "usd-reader/value.h"

namespace usd_reader {

enum class Specifier : std::uint8_t { Def, Over, Class };

// A reference or payload: an asset path (empty: this layer stack) and a
// prim path (empty: the target layer's defaultPrim).
struct ArcTarget {
  std::string asset_path;
  std::string prim_path;
  bool operator==(const ArcTarget&) const = default;
};

template <class T>
struct ListEdits {
  bool is_explicit = false;
  std::vector<T> explicit_items, added, prepended, appended, deleted;
  bool empty() const {
    return !is_explicit && added.empty() && prepended.empty() && appended.empty() &&
           deleted.empty();
  }
};

struct PropertySpec {
  std::string name;
  bool is_attribute = true;
  bool custom = false;
  bool uniform = false;
  std::string type_name;  // attributes: as written ("float3", "token[]")
  Value default_value;    // Form::Empty when no default is authored
  bool has_time_samples = false;
  bool has_connections = false;
  ListOp targets;       // relationship targets or attribute connections (paths)
  Dictionary metadata;  // interpolation, elementSize, ...
};

struct PrimSpec {
  Specifier specifier = Specifier::Over;
  std::string type_name;
  Dictionary metadata;                  // active, instanceable, kind, apiSchemas, ...
  std::vector<std::string> children;    // names in authored order
  std::vector<std::string> properties;  // names in authored order
  std::unordered_map<std::string, PropertySpec> props;
  std::vector<std::string> child_order;     // reorder nameChildren
  std::vector<std::string> property_order;  // reorder properties
  ListEdits<ArcTarget> references, payloads;
  ListOp inherits, specializes;                                        // paths
  ListOp variant_set_names;                                            // variantSets metadata
  std::vector<std::pair<std::string, std::string>> variant_selection;  // variants = {...}
  // variantSet blocks: set name -> variant names; each variant's definition lives
  // in the layer under "<prim>{set=variant}".
  std::vector<std::pair<std::string, std::vector<std::string>>> variant_sets;
};

struct Layer {
  std::string path;                    // canonical file path ("" for an anonymous layer)
  Dictionary metadata;                 // defaultPrim, upAxis, metersPerUnit, ...
  std::vector<std::string> sublayers;  // asset paths as authored, strongest first
  std::unordered_map<std::string, PrimSpec> prims;  // "/" holds the root prims

  const PrimSpec* find(const std::string& path) const {
    auto it = prims.find(path);
    return it == prims.end() ? nullptr : &it->second;
  }
  std::string default_prim() const;
};

// Limits on what one file may make the reader build.
inline constexpr int kMaxNesting = 256;
inline constexpr std::size_t kMaxComposedPrims = 1000000;

// Reads a usda text. `file` names the layer in messages; errors read
// "<file>:<line>:<col>: <text>".
std::expected<std::shared_ptr<Layer>, std::string> parse_usda(std::string_view text,
                                                              const std::string& file);

// Reads a file of either format, sniffing "#usda" or "PXR-USDC".
std::expected<std::shared_ptr<Layer>, std::string> read_layer_file(const std::string& path);

}  // namespace usd_reader

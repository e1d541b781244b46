#pragma once
// The USD reader: layers of usda text or usdc crates composed into one
// read-only stage.
//
// Design: every file is read once per stage into a `Layer` (specs keyed by
// path). A layer and its sublayers form a layer stack. Each composed prim has
// one prim index: the sites (layer stack, path) that contribute opinions,
// strongest first in local, inherits, variants, references, payloads,
// specializes order, each with the map from its namespace to the stage's.
// Indices are built at opening from the root down on explicit work lists;
// the child prim starts from its parent's sites extended by its name, then
// adds the arcs authored at those sites. Values, metadata, list-ops and
// targets are resolved on demand over the index. Problems met on the way
// (unresolvable layers, missing prims, cycles) become composition errors, not
// failures; only an unreadable root layer or a stage too large fails opening.
//
// Deliberate choices: payloads are always loaded; inherits and specializes
// are followed inside the arc's own layer stack only (no implied inherits
// across references); the traversal descends into instanceable prims, since
// robot assets keep their colliders and meshes there.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "usd-reader/layer.h"
#include "usd-reader/value.h"

namespace usd_reader {

// The reader's kinds of composition errors, in its order.
enum class ErrorKind : int {
  ArcCycle = 0,
  UnresolvedLayer = 1,
  MalformedLayer = 2,
  MutedAssetPath = 3,
  InvalidPrimPath = 4,
  UnresolvedPrimPath = 5,
  MissingDefaultPrim = 6,
  InvalidDefaultPrim = 7,
  InvalidExpression = 8,
  ProhibitedRelocationSource = 9,
  InvalidExternalTargetPath = 10,
  InvalidInstanceTargetPath = 11,
  InconsistentPropertyType = 12,
  OpinionAtRelocationSource = 13,
  UnresolvedSublayer = 14,
  MalformedSublayer = 15,
  SublayerCycle = 16,
  SameTargetRelocations = 17,
  ConflictingRelocation = 18,
  InvalidRelocate = 19,
};
std::string_view error_kind_name(ErrorKind k);

struct CompositionError {
  ErrorKind kind;
  std::string message;  // one line
  // field name / value pairs of the kind, in its order
  std::vector<std::pair<std::string, std::string>> fields;
  std::string detail() const;  // "Kind { field: value, ... }"
};

enum class ArcKind : std::uint8_t { Root, Inherit, Variant, Reference, Payload, Specialize };
std::string_view arc_kind_name(ArcKind k);

struct LayerStack {
  std::vector<std::shared_ptr<const Layer>> layers;  // strongest first
};

struct IndexNode {
  int stack = 0;     // layer stack of the site
  std::string path;  // site path (variant selections kept)
  ArcKind arc = ArcKind::Root;
  int parent = -1;  // node that introduced it (position in `nodes`)
  int mapping = 0;  // arc root in the site's and the stage's namespace
  bool ancestral = false;
};

// A composed opinion of one property: the property as its layer authors it (sdef), its layer and
// the node.
struct PropertyOpinion {
  const PropertySpec* sdef;
  const Layer* layer;
  int node;
};

struct AuthoredValue {
  Value value;
  const Layer* layer = nullptr;  // the layer that authored it (asset anchoring)
};

class Stage {
 public:
  // Opens `path` (already canonical) as the root layer and composes it.
  static std::expected<std::shared_ptr<Stage>, std::string> open(const std::string& path);

  const std::string& root_path() const { return root_path_; }
  const std::vector<CompositionError>& errors() const { return errors_; }

  // Prims of the default traversal, depth first, pseudo-root excluded.
  std::vector<std::string> traverse() const;
  bool has_prim(std::string_view path) const;
  std::vector<std::string> children(std::string_view path) const;
  std::vector<std::string> property_names(std::string_view path) const;
  std::optional<std::string> type_name(std::string_view path) const;
  Specifier specifier(std::string_view path) const;
  bool is_active(std::string_view path) const;
  std::vector<std::string> api_schemas(std::string_view path) const;
  // The strongest opinion of a prim metadata field.
  std::optional<Value> prim_metadata(std::string_view path, std::string_view key) const;
  const std::vector<IndexNode>* prim_index(std::string_view path) const;

  // Stage metadata from the root layer stack, strongest first.
  std::optional<Value> stage_metadata(std::string_view key) const;
  std::string default_prim() const;

  // Properties, addressed by property path.
  std::vector<PropertyOpinion> property_opinions(std::string_view prop_path) const;
  bool has_property(std::string_view prop_path) const;
  bool is_relationship(std::string_view prop_path) const;
  std::optional<AuthoredValue> attribute_default(std::string_view prop_path) const;
  bool has_time_samples(std::string_view prop_path) const;
  std::optional<std::string> attribute_type_name(std::string_view prop_path) const;
  std::optional<Value> property_metadata(std::string_view prop_path, std::string_view key) const;
  // Relationship targets or attribute connections in stage paths.
  std::vector<std::string> targets(std::string_view prop_path) const;

  // An authored asset path anchored at the directory of `layer` (null: the
  // root layer); absolute paths stay as they are.
  std::string resolve_asset(std::string_view asset, const Layer* layer) const;

 private:
  struct Prim {
    std::string path;
    std::vector<IndexNode> nodes;  // strongest first
    std::vector<std::string> children;
    Specifier specifier = Specifier::Over;
    bool active = true;
  };
  friend class Composer;

  const Prim* find(std::string_view path) const;
  std::optional<std::string> map_to_stage(const Prim& p, int node, std::string_view path) const;

  std::string root_path_;
  std::vector<LayerStack> stacks_;
  // arc roots: (site namespace without variants, stage namespace), shared by
  // every node an arc reaches
  std::vector<std::pair<std::string, std::string>> mappings_{{"/", "/"}};
  std::vector<Prim> prims_;  // [0] is the pseudo-root
  std::unordered_map<std::string, int> by_path_;
  mutable std::vector<CompositionError> errors_;
  mutable std::vector<std::string> reported_;  // lazily found errors already listed
};

}  // namespace usd_reader

#pragma once
// Unsupported USD features of one conversion: every occurrence counted per
// feature and per detail line, stage-reader items de-duplicated, logged once
// at the end (a warning with the counts, a debug line per detail).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "brevant-usd-scene/usd_scene.h"

namespace usd2kvx {

// Every feature the converter records, with its message (empty: none).
enum class UsdNote : std::uint8_t {
  ArticulationFilteredPairs,
  RootBodyFilteredPairs,
  Density,
  JointArticulationRoot,
  UnsupportedJoint,
  AmbiguousRoot,
  DriveNotConverted,
  DriveType,
  DriveTargetPosition,
  DriveTargetVelocity,
  LimitInstance,
  ColliderMass,
  ColliderFilteredPairs,
  DroppedFilteredPair,
};

struct UsdNoteText {
  std::string_view feature;  // "{}" stands for a name given with the note
  std::string_view message;
};
const UsdNoteText& usd_note_text(UsdNote note);

class UsdDiag {
 public:
  explicit UsdDiag(std::string source_path = {}) : source_(std::move(source_path)) {}

  // One occurrence of `feature` at `prim`, with an optional message.
  void format(std::string_view prim, std::string_view feature,
              std::optional<std::string_view> message);
  // One occurrence of a table note; `name` fills the feature's "{}".
  void note(std::string_view prim, UsdNote note, std::string_view name = {});
  // A stage reader's items, each (prim, schema, attribute) counted once per
  // conversion, the attribute name being the feature.
  void note_reader_items(const brevant_usd_scene::UsdUnsupportedList& items);

  // The two log texts; empty when nothing was recorded.
  std::string summary_text() const;
  std::string details_text() const;
  void report() const;

  const std::map<std::string, std::uint64_t>& features() const { return features_; }
  const std::map<std::string, std::uint64_t>& details() const { return details_; }

 private:
  std::string source_;
  std::map<std::string, std::uint64_t> features_;
  std::map<std::string, std::uint64_t> details_;
  std::set<std::array<std::string, 3>> reported_;  // per conversion: the source is fixed
};

}  // namespace usd2kvx

#include "usd2kvx/diagnostic.h"

#include <fmt/format.h>

#include "kavel-log/log.h"
#include "usd2kvx/usd2kvx.h"

namespace usd2kvx {
namespace {

constexpr const char* kTarget = "usd2kvx_rs::diagnostic";

constexpr UsdNoteText kNotes[] = {
    {"PhysicsFilteredPairsAPI.filteredPairs",
     "articulation-level filtered pairs cannot be represented by KVX link pairs"},
    {"PhysicsFilteredPairsAPI.filteredPairs",
     "filtered pairs on an articulation-root rigid body are only converted for the root link; "
     "filtering for descendant articulation links is unsupported"},
    {"physics:density", "density-to-mass conversion is deferred"},
    {"PhysicsArticulationRootAPI",
     "joint articulation root must connect exactly one body to world"},
    {"{}", "unsupported physics joint ignored"},
    {"ambiguous floating joint root", "selected deterministic minimum prim path"},
    {"PhysicsDriveAPI:{}", "drive instance is not converted for this joint kind"},
    {"drive:{}:physics:type", "only force DriveAPI semantics are converted"},
    {"drive:{}:physics:targetPosition",
     "non-zero initial drive targets are not represented by KVX actuators"},
    {"drive:{}:physics:targetVelocity",
     "non-zero initial drive targets are not represented by KVX actuators"},
    {"PhysicsLimitAPI:{}", "multiple-apply joint limits are not converted"},
    {"PhysicsMassAPI on collider", "collider mass-property aggregation is unsupported"},
    {"PhysicsFilteredPairsAPI.filteredPairs",
     "collision-level filtered pairs cannot be represented by KVX link pairs"},
    {"PhysicsFilteredPairsAPI.filteredPairs",
     "collision- and articulation-level filtered pairs cannot be represented by KVX link pairs"},
};
static_assert(std::size(kNotes) == static_cast<std::size_t>(UsdNote::DroppedFilteredPair) + 1);

}  // namespace

const UsdNoteText& usd_note_text(UsdNote note) {
  return kNotes[static_cast<std::size_t>(note)];
}

void UsdDiag::format(std::string_view prim, std::string_view feature,
                     std::optional<std::string_view> message) {
  const std::string key = fmt::format("{}#{}", source_, prim);
  ++features_[std::string(feature)];
  std::string line = message ? fmt::format("{} in {}, {}", feature, key, *message)
                             : fmt::format("{} in {}", feature, key);
  ++details_[std::move(line)];
}

void UsdDiag::note(std::string_view prim, UsdNote note, std::string_view name) {
  const UsdNoteText& t = usd_note_text(note);
  std::string feature = fmt::format(fmt::runtime(t.feature), name);
  format(prim, feature, t.message);
}

void UsdDiag::note_reader_items(const brevant_usd_scene::UsdUnsupportedList& items) {
  for (const auto& item : items) {
    if (reported_.insert({item.prim_path, item.feature, item.detail}).second)
      format(item.prim_path, item.detail, std::nullopt);
  }
}

std::string UsdDiag::summary_text() const {
  if (features_.empty()) return {};
  std::uint64_t total = 0;
  std::string lines;
  for (const auto& [feature, count] : features_) {
    total += count;
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("  - unsupported {}={}", feature, count);
  }
  return fmt::format("unsupported USD features ignored: total={}\n{}", total, lines);
}

std::string UsdDiag::details_text() const {
  if (features_.empty()) return {};
  std::string lines;
  for (const auto& [detail, count] : details_) {
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("  - unsupported {}{}", detail,
                         count >= 2 ? fmt::format(" (x{})", count) : std::string());
  }
  return "unsupported USD feature details:\n" + lines;
}

void UsdDiag::report() const {
  if (features_.empty()) return;
  const std::string summary = summary_text();
  const std::string details = details_text();
  KAVEL_WARN(kTarget, "{}", summary);
  KAVEL_DEBUG(kTarget, "{}", details);
}

void log_usd_composition_diagnostics(
    const std::string& source_path,
    const std::vector<brevant_usd_scene::UsdCompositionDiagnostic>& diagnostics) {
  if (diagnostics.empty()) return;
  std::map<std::string, std::size_t> kinds;
  for (const auto& d : diagnostics) ++kinds[d.kind];
  std::string lines;
  for (const auto& [kind, count] : kinds) {
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("  - {}={}", kind, count);
  }
  KAVEL_WARN("usd2kvx_rs", "USD composition diagnostics reported for `{}`: total={}\n{}",
             source_path, diagnostics.size(), lines);
  for (const auto& d : diagnostics) {
    if (d.detail) {
      KAVEL_DEBUG("usd2kvx_rs",
                  "USD composition diagnostic for `{}`: kind={}, message={}, detail={}",
                  source_path, d.kind, d.message, *d.detail);
    } else {
      KAVEL_DEBUG("usd2kvx_rs", "USD composition diagnostic for `{}`: kind={}, message={}",
                  source_path, d.kind, d.message);
    }
  }
}

}  // namespace usd2kvx

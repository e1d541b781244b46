#include "kavelune-core/solver/kind.h"

#include <array>

#include "kavel-utils/enum_names.h"

namespace kavelune_core {
namespace {

constexpr auto kSolverKindNames = std::to_array<kavel_utils::EnumName<SolverKind>>({
    {SolverKind::PGS, "PGS"},
    {SolverKind::PVSOR, "PVSOR"},
    {SolverKind::PSOR, "PSOR"},
    {SolverKind::Newton, "Newton"},
});

}  // namespace

std::string_view solver_kind_name(SolverKind kind) {
  return kavel_utils::enum_name(kSolverKindNames, kind, "unknown");
}

std::optional<SolverKind> solver_kind_from_index(std::uint64_t n) {
  for (const auto& e : kSolverKindNames)
    if (static_cast<std::uint64_t>(e.value) == n) return e.value;
  return std::nullopt;
}

}  // namespace kavelune_core

#pragma once
// The constraint solver kinds, their one table of names, and the one checked
// way in from a number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavelune_core {

enum class SolverKind : std::uint8_t { PGS = 0, PVSOR = 1, PSOR = 2, Newton = 3 };

// "PGS", "PVSOR", "PSOR" or "Newton" (dump files and reports write these);
// "unknown" for a value outside the enum.
std::string_view solver_kind_name(SolverKind kind);

// The kind numbered `n` (0 PGS, 1 PVSOR, 2 PSOR, 3 Newton); nullopt for any
// other number.
std::optional<SolverKind> solver_kind_from_index(std::uint64_t n);

}  // namespace kavelune_core

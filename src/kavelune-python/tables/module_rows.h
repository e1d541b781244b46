#pragma once
// The members of `kavelune` in registration order, the module-level
// functions (text signature, documentation, whether the GIL is released) and
// the exception types of the module, as plain data. No Python dependency.

#include <span>
#include <string_view>

namespace kavelune_python::tables {

enum class MemberKind { Function, Submodule, Class, Exception };

struct ModuleMemberRow {
  std::string_view name;
  MemberKind kind;
};

// The 56 members of `kavelune`; `__all__` lists those built, in this order.
std::span<const ModuleMemberRow> kavelune_members();

struct FunctionRow {
  std::string_view name;
  std::string_view text_signature;
  bool releases_gil;
  std::string_view doc;  // body after the signature line
};

// The eight module-level functions.
std::span<const FunctionRow> kavelune_functions();
const FunctionRow& kavelune_function(std::string_view name);

struct ExceptionRow {
  std::string_view attribute;
  std::string_view dotted_name;
  // "ValueError" or "Exception" for a built-in base, else the attribute name
  // of another row.
  std::string_view base;
  std::string_view doc;
};

// The twelve exception types, each family's base first.
std::span<const ExceptionRow> exception_rows();

}  // namespace kavelune_python::tables

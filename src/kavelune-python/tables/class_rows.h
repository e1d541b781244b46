#pragma once
// The declaration of every Python class of the module as plain data: name,
// module, base, the few flags in which classes differ, documentation and the
// constructor's text signature. The binding layer builds a class's type
// object from its row plus the member tables that the class's own bindings
// supply; a class enters its module only once those bindings exist.
//
// This file has no Python dependency so the table itself can be tested.

#include <span>
#include <string_view>

namespace kavelune_python::tables {

struct ClassRow {
  std::string_view name{};
  std::string_view module{};  // dotted, e.g. "kavelune.low"
  std::string_view base{};    // "" for object, else a class of the same module
  bool subclassable = false;
  bool has_dict = false;
  // Declared as collected by the class's own bindings; the layer also
  // collects every class whose value holds Python references.
  bool garbage_collected = false;
  bool has_constructor = false;
  // Documentation of the scene-format class comes from its own module.
  bool external_doc = false;
  std::string_view doc{};             // may be empty
  std::string_view text_signature{};  // "" when the class has none
};

std::span<const ClassRow> class_rows();

// nullptr when the module holds no such class.
const ClassRow* find_class_row(std::string_view module, std::string_view name);

}  // namespace kavelune_python::tables

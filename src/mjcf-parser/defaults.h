#pragma once
// Default classes: the class table built from a document's `default`
// elements, the walk that fills every element's unset attributes from its
// class, and the folds of repeated sections.
//
// Every combination goes through the shared table-driven merge: optional
// members fill when unset, lists append the source's entries after the
// destination's, plain members (the source tag) keep the destination's.
// A class is resolved once (it carries its ancestors' values); applying it
// copies only the element default of the element's kind.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mjcf-parser/error.h"
#include "mjcf-parser/model/root.h"

namespace mjcf_parser {

struct DefaultClassTree {
  std::optional<std::string> top;  // absent when the document has no `default`
  std::unordered_map<std::string, DefaultClass> classes;

  // With a name: that class, or "invalid class <name>". Without: the
  // top-level class, or nullptr when there is none.
  std::expected<const DefaultClass*, MjcfError> find(const OptText& name) const;
};

std::expected<DefaultClassTree, MjcfError> build_mjcf_default_tree(std::vector<DefaultClass> tops);

// Fills the elements of `model` from their classes; the first unknown class
// name fails "invalid class <name>".
std::expected<void, MjcfError> apply_mjcf_defaults(Mujoco& model, const DefaultClassTree& tree);

// Actuator items take their kind's default of their class (or the top class).
std::expected<void, MjcfError> merge_mjcf_actuator_defaults(std::vector<Actuator>& sections,
                                                            const DefaultClassTree& tree);

// `heir` completed from `parent`: its own values win, lists append.
void inherit_mjcf_default_class(DefaultClass& heir, DefaultClass parent);

// A named element default directly inside one `default` element fails
// "name should not be set when use <kind> under default element <tag>".
std::expected<void, MjcfError> check_mjcf_default_names(const DefaultClass& d);

// The fold of every `compiler` element, later attributes winning; none
// without any.
std::optional<Compiler> merge_mjcf_compiler_elements(const Mujoco& model);

// Folds repeated sections into the first with the overwrite rule: the last
// section that sets a value wins, lists accumulate. Sections of every kind
// (compiler, option, visual, sensor, contact, equality, tendon, custom,
// extension) fold alike through their tables.
template <class R>
R merge_mjcf_sections(std::span<const R> sections);

// `target` followed by `source`'s elements.
template <class T>
void append_mjcf_list(std::vector<T>& target, std::vector<T>&& source) {
  target.reserve(target.size() + source.size());
  for (T& v : source) target.push_back(std::move(v));
  std::vector<T>().swap(source);
}

extern template Compiler merge_mjcf_sections(std::span<const Compiler>);
extern template MjcfOption merge_mjcf_sections(std::span<const MjcfOption>);
extern template Visual merge_mjcf_sections(std::span<const Visual>);
extern template SensorSet merge_mjcf_sections(std::span<const SensorSet>);
extern template Contact merge_mjcf_sections(std::span<const Contact>);
extern template EqualitySet merge_mjcf_sections(std::span<const EqualitySet>);
extern template Tendon merge_mjcf_sections(std::span<const Tendon>);
extern template Custom merge_mjcf_sections(std::span<const Custom>);
extern template Extension merge_mjcf_sections(std::span<const Extension>);

}  // namespace mjcf_parser

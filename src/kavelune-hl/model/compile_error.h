#pragma once
// CompileError: every scene fault a compile reports, rendered as one text.
//
// The nine kinds the compile plug-ins share keep their own texts (one table
// in compile_error.cpp). `Scene` is ours: a scene fault whose text is fixed
// elsewhere (duplicate names, unsupported joint combinations, a missing
// mesh, a shape size check) and is rendered unchanged, so that a bad scene
// file is an ordinary error rather than an aborted call.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavelune_hl {

struct CompileError {
  enum class Kind : std::uint8_t {
    AssetLoading,
    MissingDependency,
    MeshNotFound,
    MeshHasNoVertices,
    MeshCooking,
    UnsupportedPrimitiveShape,
    InvalidSensorConfiguration,
    NonPositiveLinkMass,
    InvalidInertia,
    Scene,
  };
  Kind kind = Kind::Scene;
  std::string text;                      // the message, name or path of the kind
  std::optional<std::string> link_name;  // NonPositiveLinkMass, InvalidInertia
  float mass = 0;                        // NonPositiveLinkMass
  bool visual_shapes_only = false;       // NonPositiveLinkMass: shapes, none colliding or weighing
  std::uint64_t link_index = 0;          // InvalidInertia
  std::optional<std::uint64_t> geom_index;  // InvalidInertia with a geometry
  std::optional<std::string> geom_name;
  // Where in a source file the fault lies (a mesh file that failed to
  // import), when known; shown beside message(), never in it.
  std::string location;

  static CompileError of(Kind kind, std::string text) {
    CompileError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
  static CompileError scene(std::string text) { return of(Kind::Scene, std::move(text)); }
  static CompileError non_positive_link_mass(std::optional<std::string> link, float mass,
                                             bool visual_shapes_only = false);
  static CompileError invalid_inertia(std::string message, std::uint64_t link_index,
                                      std::optional<std::string> link_name,
                                      std::optional<std::uint64_t> geom_index,
                                      std::optional<std::string> geom_name);

  std::string message() const;
};

// Carries a CompileError out of the depth of a compile step to the plug-in
// boundary, where it becomes the step's error result. Never escapes a
// plug-in's build.
struct CompileFailure : std::runtime_error {
  explicit CompileFailure(CompileError e) : std::runtime_error(e.message()), error(std::move(e)) {}
  CompileError error;
};

[[noreturn]] inline void fail_compile(std::string text) {
  throw CompileFailure(CompileError::scene(std::move(text)));
}

}  // namespace kavelune_hl

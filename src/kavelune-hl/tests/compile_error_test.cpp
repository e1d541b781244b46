#include "kavelune-hl/model/compile_error.h"

#include <gtest/gtest.h>

namespace kavelune_hl {
namespace {

using K = CompileError::Kind;

TEST(CompileError, RendersEveryKind) {
  const struct {
    CompileError error;
    const char* text;
  } cases[] = {
      {CompileError::of(K::AssetLoading, "x"), "Asset loading failed: x"},
      {CompileError::of(K::MissingDependency, "a::B"), "Missing required dependency: a::B"},
      {CompileError::of(K::MeshNotFound, "m"), "Mesh not found in assets: m"},
      {CompileError::of(K::MeshHasNoVertices, "unknown mesh"),
       "Mesh has no vertices, cannot compute primitive shape: unknown mesh"},
      {CompileError::of(K::MeshCooking,
                        "mesh source \"x\" was not registered in MeshCookingBuilder"),
       "Mesh cooking failed: mesh source \"x\" was not registered in MeshCookingBuilder"},
      {CompileError::of(K::UnsupportedPrimitiveShape, "Mesh"),
       "Unsupported primitive shape type: Mesh"},
      {CompileError::of(K::InvalidSensorConfiguration, "bad"), "Invalid sensor configuration: bad"},
      {CompileError::non_positive_link_mass(std::nullopt, 0),
       "Dynamic link \"<unnamed>\" must have positive mass, got 0"},
      {CompileError::non_positive_link_mass("arm", -1.5f),
       "Dynamic link \"arm\" must have positive mass, got -1.5"},
      {CompileError::non_positive_link_mass("arm", 0, true),
       "Dynamic link \"arm\" must have positive mass, got 0: it has no inertial and only shapes "
       "that neither collide nor weigh anything (in a URDF: no <inertial> and no collision shape)"},
      {CompileError::invalid_inertia("m", 3, "forearm", std::nullopt, std::nullopt),
       "Invalid inertia for Link at link index 3 (\"forearm\"): m"},
      {CompileError::invalid_inertia("m", 0, "l", 2, std::nullopt),
       "Invalid inertia for Geometry index 2 (\"<unnamed>\") on Link at link index 0 (\"l\"): m"},
      {CompileError::scene("Mocap link should not have children"),
       "Mocap link should not have children"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace kavelune_hl

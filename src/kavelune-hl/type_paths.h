#pragma once
// The type path of every component and compile plug-in of this library, in
// one table: messages quote these texts literally (they are never derived
// from C++ names), and a type's identity is the hash of its path.

#include <string_view>

namespace kavelune_hl::type_paths {

inline constexpr std::string_view kInitialLinkWorldPoses =
    "zovizazu_ra::model::link::InitialLinkWorldPoses";
inline constexpr std::string_view kMeshModelSet = "zovizazu_ra::asset::MeshModelSet";
inline constexpr std::string_view kApparentLinkInertias =
    "zovizazu_ra::model::link::ApparentLinkInertias";
inline constexpr std::string_view kApparentModel = "zovizazu_ra::model::apparent::ApparentModel";
inline constexpr std::string_view kPipelines = "zovizazu_ra::pipeline::Pipelines";
inline constexpr std::string_view kCompileLinkTree =
    "zovizazu_ra::compile::linktree::CompileLinkTree";
inline constexpr std::string_view kCompileSolverOptions =
    "zovizazu_ra::compile::options::CompileSolverOptions";

}  // namespace kavelune_hl::type_paths

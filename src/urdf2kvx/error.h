#pragma once
// The error of the URDF import.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common-compiler/load_error.h"
#include "urdf2kvx/records.h"

namespace urdf {

// The element at fault: "<limit> of joint `j2`", and where it starts.
struct UrdfLocation {
  std::string element;
  SourcePos at;
  std::optional<std::filesystem::path> file;
  // "<file>:<line>:<column>: <element>", the parts that are known.
  std::string to_string() const;
};

struct UrdfError {
  enum class Kind : std::uint8_t { Read, Compile, Path };
  Kind kind = Kind::Read;
  std::string message;
  std::filesystem::path path;  // Path
  std::optional<UrdfLocation> location;

  static UrdfError read(std::string text, std::optional<UrdfLocation> at = std::nullopt);
  static UrdfError compile(std::string text, std::optional<UrdfLocation> at = std::nullopt);
  static UrdfError path_error(std::filesystem::path p, std::string message);

  // Read and Compile: the message; Path: "Invalid path `<path>`: <message>".
  std::string text() const;
  // Read -> Parse, Compile -> Compile, Path -> InvalidPath; the location kept.
  common_compiler::LoadError to_load_error() const;
};

// A location for the element `element` at `at`, when it is known.
std::optional<UrdfLocation> urdf_location(std::string element, SourcePos at);

}  // namespace urdf

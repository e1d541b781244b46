#pragma once
// Shared pieces of every scene-file loader: the one load error, the file
// reader through which every file is read, the include stack that refuses
// cycles, and the table of model-file formats by extension.
//
// Design:
//  * Loading is synchronous: a file is read whole, decoded and merged before
//    the next one starts, on the calling thread. Nothing here suspends, so
//    the reader and the include walk are plain functions.
//  * Every failure is a LoadError whose text is what the caller shows. An
//    error found in an included file carries the chain of files from the
//    root to that file, so a user can tell which of many files is at fault.
//  * Threading: an IncludeStack belongs to one load; independent loads use
//    independent stacks and may run at once. FileAssetReader has no state.
//  * Rejected: a process-wide include stack (two loads would see each
//    other's files) and comparing include paths by text alone (a directory
//    symlink loop then recurses without end).

#include <cstdint>
#include <filesystem>
#include <string>

#include "kavel-utils/path/path.h"

namespace common_compiler {

// The error of every scene-file load. Kinds, in order, with their texts:
//   Parse            the text
//   IoError          the path error's text ("<desc>: <path>: <os text>")
//   Compile          the text
//   InvalidExtension "Invalid extension: <path>"
//   InvalidPath      "Invalid path `<path>`: <reason>"
//   CycleInclude     the text (itself a chain of files)
// `chain` is set when the failure happened in an included file: the files
// from the root to the failing one; text() then ends with
// "\nInclude chain:\n" and the files joined by "\n -> ".
struct LoadError {
  enum class Kind : std::uint8_t {
    Parse,
    IoError,
    Compile,
    InvalidExtension,
    InvalidPath,
    CycleInclude
  };

  Kind kind = Kind::Parse;
  std::string message;         // Parse, Compile, CycleInclude; InvalidPath's reason
  std::filesystem::path path;  // InvalidExtension, InvalidPath
  kavel_utils::PathError io;   // IoError
  std::string chain;
  // Where in a source file the fault lies ("robot.urdf:14:3: <limit> of
  // joint `j2`"), when the loader knows; shown beside text(), never in it.
  std::string location;

  static LoadError parse(std::string text);
  static LoadError io_error(kavel_utils::PathError e);
  static LoadError compile(std::string text);
  static LoadError invalid_extension(std::filesystem::path path);
  static LoadError invalid_path(std::filesystem::path path, std::string reason);
  static LoadError cycle_include(std::string text);

  // The text the caller shows.
  std::string text() const;
  // Debug form: the kind by its name with its payload, e.g.
  // InvalidPath { path: "x", reason: "path has no file stem" }.
  std::string debug() const;
  // The reason of an InvalidPath error.
  const std::string& reason() const { return message; }
};

}  // namespace common_compiler

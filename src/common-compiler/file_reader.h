#pragma once
// Reading whole files for the scene loaders. Every file a load touches (the
// root document, included documents, mesh and height-field files) goes
// through an AssetReader, so tests and embedders can serve files from
// elsewhere; FileAssetReader is the local file system.

#include <expected>
#include <filesystem>
#include <string>

#include "kavel-utils/path/path.h"

namespace common_compiler {

// The whole content of a file as bytes (a string is the byte buffer).
using Bytes = std::string;

class AssetReader {
 public:
  virtual ~AssetReader() = default;
  // The whole file, or a PathError "read_to_buf failed: <path>: <os text>".
  virtual std::expected<Bytes, kavel_utils::PathError> read(const std::filesystem::path& path) = 0;
  // Whether an entry of that name exists (following links; a directory
  // counts); any failure to ask counts as absent.
  virtual bool exists(const std::filesystem::path& path) = 0;
};

// The local file system. Stateless: one instance may serve every load, from
// any thread.
class FileAssetReader final : public AssetReader {
 public:
  std::expected<Bytes, kavel_utils::PathError> read(const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
};

// The process's shared FileAssetReader.
FileAssetReader& file_asset_reader();

// Reads a whole file from the local file system. A path holding a NUL byte
// is refused (the system call would silently read a shorter path); a
// directory is refused as the system refuses reading it.
std::expected<Bytes, kavel_utils::PathError> read_whole_file(const std::filesystem::path& path);

}  // namespace common_compiler

#pragma once
// The include stack of one load: the files whose loading has begun and not
// ended, outermost first. A file already on it is refused, so a file that
// includes itself, directly or through others, fails with a readable chain
// instead of recursing without end.
//
// Two entries are the same file when their lexically normalised paths are
// equal or when both name an existing file with the same device and inode.
// The second test catches what text cannot: a path through a symlinked
// directory that leads back to a file already being loaded. Nesting is also
// bounded (kMaxIncludeDepth files), the last guard against chains that grow
// without repeating a name the file system can identify.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common_compiler {

// Files that may be open at once along one chain of includes, the root included.
inline constexpr std::size_t kMaxIncludeDepth = 64;

class IncludeStack;

// Proof of a successful push; releasing it (destruction) removes the top
// entry of its stack. Move-only.
class [[nodiscard]] IncludeGuard {
 public:
  IncludeGuard() = default;
  explicit IncludeGuard(IncludeStack* stack) : stack_(stack) {}
  IncludeGuard(IncludeGuard&& o) noexcept : stack_(std::exchange(o.stack_, nullptr)) {}
  IncludeGuard& operator=(IncludeGuard&& o) noexcept;
  IncludeGuard(const IncludeGuard&) = delete;
  IncludeGuard& operator=(const IncludeGuard&) = delete;
  ~IncludeGuard() { release(); }
  void release();

 private:
  IncludeStack* stack_ = nullptr;
};

class IncludeStack {
 public:
  // Enters `path`; on a repeat fails with "Cycle include detected:\n" and the
  // chain from the first occurrence to the refused path joined by "\n -> ";
  // beyond kMaxIncludeDepth files with "Include nesting deeper than 64
  // files:\n" and the whole chain. A refused push leaves the stack unchanged.
  std::expected<IncludeGuard, std::string> push(const std::filesystem::path& path);
  // Removes the top entry (nothing on an empty stack).
  void pop();
  // Whether `path` is the innermost file: a loader handed a file that the
  // include walk has already entered must not enter it a second time.
  bool on_top(const std::filesystem::path& path) const;

  // The files on the stack, outermost first, as stored (normalised).
  std::vector<std::filesystem::path> paths() const;
  // The stack's files joined by "\n -> " (the include chain of a failure).
  std::string chain_text() const;
  std::size_t size() const;

 private:
  struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
  };
  struct Entry {
    std::filesystem::path path;
    std::optional<FileId> id;
    bool same_file(const Entry& o) const;
  };
  static Entry entry_of(const std::filesystem::path& path);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Free-function forms of push and pop.
inline std::expected<IncludeGuard, std::string> push_include_path(
    IncludeStack& stack, const std::filesystem::path& path) {
  return stack.push(path);
}
inline void pop_include_path(IncludeGuard& guard) {
  guard.release();
}

}  // namespace common_compiler

#include "common-compiler/include_stack.h"

#include <sys/stat.h>

#include "kavel-utils/path/path.h"
#include "kavel-utils/utf8.h"

namespace common_compiler {
namespace {

std::string shown(const std::filesystem::path& p) {
  return kavel_utils::utf8_lossy(p.native());
}

}  // namespace

IncludeGuard& IncludeGuard::operator=(IncludeGuard&& o) noexcept {
  if (this != &o) {
    release();
    stack_ = std::exchange(o.stack_, nullptr);
  }
  return *this;
}

void IncludeGuard::release() {
  if (stack_ != nullptr) std::exchange(stack_, nullptr)->pop();
}

IncludeStack::Entry IncludeStack::entry_of(const std::filesystem::path& path) {
  Entry entry{kavel_utils::normalize_path(path), std::nullopt};
  // The identity of a file that does not exist (yet) is unknown; its read
  // will fail on its own.
  struct stat st {};
  if (path.native().find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0) {
    entry.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  return entry;
}

bool IncludeStack::Entry::same_file(const Entry& o) const {
  return path == o.path || (id && o.id && *id == *o.id);
}

bool IncludeStack::on_top(const std::filesystem::path& path) const {
  const Entry entry = entry_of(path);
  std::lock_guard lock(mutex_);
  return !entries_.empty() && entries_.back().same_file(entry);
}

std::expected<IncludeGuard, std::string> IncludeStack::push(const std::filesystem::path& path) {
  Entry entry = entry_of(path);
  std::lock_guard lock(mutex_);
  for (std::size_t m = 0; m < entries_.size(); ++m) {
    const Entry& e = entries_[m];
    if (e.same_file(entry)) {
      std::string text = "Cycle include detected:\n";
      for (std::size_t k = m; k < entries_.size(); ++k) text += shown(entries_[k].path) + "\n -> ";
      text += shown(entry.path);
      return std::unexpected(std::move(text));
    }
  }
  if (entries_.size() >= kMaxIncludeDepth) {
    std::string text =
        "Include nesting deeper than " + std::to_string(kMaxIncludeDepth) + " files:\n";
    for (const Entry& e : entries_) text += shown(e.path) + "\n -> ";
    text += shown(entry.path);
    return std::unexpected(std::move(text));
  }
  entries_.push_back(std::move(entry));
  return IncludeGuard(this);
}

void IncludeStack::pop() {
  std::lock_guard lock(mutex_);
  if (!entries_.empty()) entries_.pop_back();
}

std::vector<std::filesystem::path> IncludeStack::paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> out;
  for (const Entry& e : entries_) out.push_back(e.path);
  return out;
}

std::string IncludeStack::chain_text() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const Entry& e : entries_) {
    if (!out.empty()) out += "\n -> ";
    out += shown(e.path);
  }
  return out;
}

std::size_t IncludeStack::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace common_compiler

#include "kavel-utils/path/path.h"

#include <fmt/format.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavel-utils/utf8.h"

namespace kavel_utils {
namespace fs = std::filesystem;
namespace {

enum class Kind { Root, CurDir, ParentDir, Normal };

struct Component {
  Kind kind;
  std::string_view text;
  bool operator==(const Component&) const = default;
};

// Components as a path parser sees them: an optional root, then names. "."
// survives only as the first component of a relative path ("./a"), as in
// the usual component model; empty pieces between separators carry nothing.
std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.push_back({Kind::Root, "/"});
    while (i < s.size() && s[i] == '/') ++i;
  }
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view piece = s.substr(i, j - i);
    if (piece == "..") {
      out.push_back({Kind::ParentDir, piece});
    } else if (piece == ".") {
      if (out.empty()) out.push_back({Kind::CurDir, piece});
    } else if (!piece.empty()) {
      out.push_back({Kind::Normal, piece});
    }
    i = j + 1;
  }
  return out;
}

std::string join(const std::vector<Component>& comps, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    if (comps[k].kind == Kind::Root) {
      out += '/';
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += comps[k].text;
  }
  return out;
}

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

// Slash-text normalisation of the both-relative way: components split at
// "/", "." dropped, ".." removing a preceding name, no leading slash.
std::vector<std::string> slash_components(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    std::string piece = text.substr(i, j - i);
    i = j + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else {
        out.push_back(std::move(piece));
      }
      continue;
    }
    out.push_back(std::move(piece));
  }
  return out;
}

bool is_absolute(const fs::path& p) {
  return !p.native().empty() && p.native()[0] == '/';
}

}  // namespace

std::string PathError::to_string() const {
  return fmt::format("{}: {}: {}", context, path.native(), reason);
}

fs::path normalize_path(const fs::path& path) {
  const std::vector<Component> comps = components(path.native());
  std::vector<Component> out;
  for (const Component& c : comps) {
    switch (c.kind) {
      case Kind::Root:
        out.push_back(c);
        break;
      case Kind::CurDir:
        break;
      case Kind::ParentDir:
        if (out.empty() || out.back().kind == Kind::ParentDir) {
          out.push_back(c);
        } else if (out.back().kind != Kind::Root) {
          out.pop_back();
        }
        break;
      case Kind::Normal:
        out.push_back(c);
        break;
    }
  }
  return fs::path(join(out, 0, out.size()));
}

fs::path relative_path(const fs::path& path, const fs::path& base) {
  const fs::path np = normalize_path(path);
  const fs::path nb = normalize_path(base);
  const std::vector<Component> pc = components(np.native());
  const std::vector<Component> bc = components(nb.native());
  if (pc.empty() || bc.empty() || !(pc[0] == bc[0])) return np;
  std::size_t shared = 0;
  while (shared < pc.size() && shared < bc.size() && pc[shared] == bc[shared]) ++shared;
  std::string out;
  for (std::size_t k = shared; k < bc.size(); ++k) out += out.empty() ? ".." : "/..";
  for (std::size_t k = shared; k < pc.size(); ++k) {
    if (pc[k].kind != Kind::Normal) continue;
    if (!out.empty()) out += '/';
    out += pc[k].text;
  }
  return out.empty() ? fs::path(".") : fs::path(out);
}

fs::path parent_dir(const fs::path& path) {
  const std::vector<Component> comps = components(path.native());
  if (comps.empty() || comps.back().kind == Kind::Root) {
    fatal("Path has no parent: {}", path.native());
  }
  return fs::path(join(comps, 0, comps.size() - 1));
}

std::expected<void, PathError> absolute_path(fs::path& path) {
  if (path.empty()) {
    return std::unexpected(
        PathError{path, "Failed to absolute", "cannot make an empty path absolute"});
  }
  if (is_absolute(path)) return {};
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) {
      return std::unexpected(PathError{path, "Failed to absolute", os_error_text(errno)});
    }
    buf.resize(buf.size() * 2);
  }
  path = fs::path(buf.data()) / path;
  return {};
}

std::expected<fs::path, PathError> relative_or_absolute_path(const fs::path& path,
                                                             const fs::path& base) {
  const bool path_abs = is_absolute(path);
  const bool base_abs = is_absolute(base);
  const auto make_absolute = [&]() -> std::expected<fs::path, PathError> {
    fs::path copy = path;
    if (auto r = absolute_path(copy); !r) return std::unexpected(r.error());
    return copy;
  };
  if (path_abs && base_abs) return relative_path(path, base);
  if (path_abs) return path;
  if (base_abs) return make_absolute();

  const std::vector<std::string> pc = slash_components(utf8_lossy(path.native()));
  const std::vector<std::string> bc = slash_components(utf8_lossy(base.native()));
  std::size_t shared = 0;
  while (shared < pc.size() && shared < bc.size() && pc[shared] == bc[shared]) ++shared;
  if (shared == pc.size() && shared == bc.size()) return fs::path();
  if (shared < bc.size() && bc[shared] == "..") return make_absolute();
  std::string out;
  for (std::size_t k = shared; k < bc.size(); ++k) out += out.empty() ? ".." : "/..";
  for (std::size_t k = shared; k < pc.size(); ++k) {
    if (!out.empty()) out += '/';
    out += pc[k];
  }
  return fs::path(out);
}

}  // namespace kavel_utils

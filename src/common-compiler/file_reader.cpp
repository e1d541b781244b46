#include "common-compiler/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace common_compiler {
namespace {

constexpr const char* kReadFailed = "read_to_buf failed";

kavel_utils::PathError read_error(const std::filesystem::path& path, int err) {
  return {path, kReadFailed, fmt::format("{} (os error {})", std::strerror(err), err)};
}

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<Bytes, kavel_utils::PathError> read_whole_file(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) {
    return std::unexpected(kavel_utils::PathError{path, kReadFailed, "path contains a NUL byte"});
  }
  Fd f{::open(native.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(read_error(path, errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(read_error(path, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(read_error(path, EISDIR));
  Bytes out;
  // The size is a hint only: the file may change while it is read, and
  // special files report 0.
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<Bytes, kavel_utils::PathError> FileAssetReader::read(
    const std::filesystem::path& path) {
  return read_whole_file(path);
}

bool FileAssetReader::exists(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0;
}

FileAssetReader& file_asset_reader() {
  static FileAssetReader reader;
  return reader;
}

}  // namespace common_compiler

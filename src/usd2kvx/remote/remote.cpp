#include "usd2kvx/remote/remote.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "kavel-log/log.h"

namespace usd2kvx::remote {
namespace {

constexpr const char* kTarget = "usd2kvx_rs::remote";

std::atomic<std::uint64_t> g_download_counter{0};

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Closes a descriptor on every exit (which also releases a lock on it).
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string md5_hex(std::string_view s) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), digest, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A private folder: made 0700 when missing, and refused when it is a link,
// not a folder, another user's, or open to others.
std::expected<void, std::string> private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(os_error("cannot create " + dir));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error("cannot inspect " + dir));
  if (S_ISLNK(st.st_mode))
    return std::unexpected("refusing remote asset cache " + dir + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode))
    return std::unexpected("refusing remote asset cache " + dir + ": not a directory");
  if (st.st_uid != ::getuid())
    return std::unexpected("refusing remote asset cache " + dir + ": owned by another user");
  if (st.st_mode & 077)
    return std::unexpected("refusing remote asset cache " + dir + ": open to other users");
  return {};
}

// Whether a regular cache file exists; another kind of entry is an error.
std::expected<bool, std::string> cached(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(os_error("cannot inspect " + path));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected("refusing cache entry " + path + ": not a regular file");
  return true;
}

std::expected<std::string, std::string> canonical(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(ec.message() + ": " + path);
  return p.string();
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

struct Sink {
  int fd;
  std::uint64_t written = 0;
  bool too_large = false;
  bool io_failed = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  std::size_t len = size * n;
  if (s->written + len > kRemoteBodyLimit) {
    s->too_large = true;
    return 0;  // aborts the transfer
  }
  std::size_t done = 0;
  while (done < len) {
    ssize_t w = ::write(s->fd, data + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      s->io_failed = true;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  s->written += len;
  return len;
}

std::string curl_message(CURLcode c, const char* detail) {
  std::string d = detail && *detail ? detail : curl_easy_strerror(c);
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "host not found: " + d;
    case CURLE_COULDNT_CONNECT:
      return "connection failed: " + d;
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "redirect failed: " + d;
    case CURLE_URL_MALFORMAT:
      return "bad uri: " + d;
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout: " + d;
    case CURLE_BAD_CONTENT_ENCODING:
      return " decompression failed: " + d;
    default:
      return d;
  }
}

// One GET into an open part file.
std::expected<std::uint64_t, std::string> download(const std::string& url, int fd,
                                                   const RemoteOptions& o) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* c = curl_easy_init();
  if (!c) return std::unexpected("cannot start an HTTP client");
  struct Cleanup {
    CURL* c;
    ~Cleanup() { curl_easy_cleanup(c); }
  } cleanup{c};
  Sink sink{fd};
  char err[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, o.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, o.stall_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "kavelune");
  // One proxy for every request, the first set of these; NO_PROXY bypasses it.
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    if (auto p = env(name)) {
      curl_easy_setopt(c, CURLOPT_PROXY, p->c_str());
      break;
    }
  }
  std::optional<std::string> no_proxy = env("NO_PROXY");
  if (!no_proxy) no_proxy = env("no_proxy");
  curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy ? no_proxy->c_str() : "");
  CURLcode rc = curl_easy_perform(c);
  if (sink.too_large)
    return std::unexpected("the response body is larger than request limit: " +
                           std::to_string(kRemoteBodyLimit));
  if (sink.io_failed) return std::unexpected(os_error("io"));
  if (rc != CURLE_OK) return std::unexpected(curl_message(rc, err));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599)
    return std::unexpected("http status: " + std::to_string(status));
  return sink.written;
}

bool disabled() {
  auto v = env("KAVELUNE_USD_REMOTE_ASSETS");
  return v && *v == "off";
}

}  // namespace

bool is_remote_url(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

std::string remote_cache_file_name(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  std::size_t slash = path.rfind('/');
  std::string_view seg = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = seg.rfind('.');
  // a hidden-file name (".x") and ".." have no extension
  bool has_ext = dot != std::string_view::npos && dot != 0 && seg != "..";
  std::string out(has_ext ? seg.substr(0, dot) : seg);
  out += '_';
  out.append(md5_hex(url), 0, 16);
  if (has_ext) {
    out += '.';
    out.append(seg.substr(dot + 1));
  } else {
    out += ".bin";
  }
  return out;
}

std::expected<std::string, std::string> remote_cache_dir() {
  std::string base = env("TMPDIR").value_or("/tmp");
  std::string user = base + "/brevant-usd-" + std::to_string(::getuid());
  if (auto r = private_dir(user); !r) return std::unexpected(r.error());
  std::string dir = user + "/remote_assets";
  if (auto r = private_dir(dir); !r) return std::unexpected(r.error());
  return dir;
}

std::expected<std::string, std::string> fetch_remote_usd_asset(const std::string& url,
                                                               const RemoteOptions& options) {
  if (!is_remote_url(url)) return std::unexpected("not a remote URL: " + url);
  auto dir = remote_cache_dir();
  if (!dir) return std::unexpected(dir.error());
  std::string name = remote_cache_file_name(url);
  std::string file = *dir + "/" + name;
  auto use_cached = [&](const char* how) -> std::expected<std::string, std::string> {
    auto p = canonical(file);
    if (p) KAVEL_INFO(kTarget, "{}{}", how, *p);
    return p;
  };
  auto have = cached(file);
  if (!have) return std::unexpected(have.error());
  if (*have) return use_cached("Using cached remote USD asset: ");

  Fd lock{::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (lock.fd < 0) return std::unexpected(os_error("cannot open " + file + ".lock"));
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(os_error("cannot lock " + file + ".lock"));
  }
  have = cached(file);
  if (!have) return std::unexpected(have.error());
  if (*have) return use_cached("Using cached remote USD asset: ");

  KAVEL_INFO(kTarget, "Downloading remote USD asset: {}", url);
  std::uint64_t n = g_download_counter.fetch_add(1);
  std::string part = file + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(n);
  std::expected<std::uint64_t, std::string> bytes;
  {
    Fd out{
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return std::unexpected(os_error("cannot create " + part));
    bytes = download(url, out.fd, options);
    if (bytes && ::fsync(out.fd) != 0) bytes = std::unexpected(os_error("cannot flush " + part));
  }
  if (!bytes) {
    ::unlink(part.c_str());
    return std::unexpected(bytes.error());
  }
  if (::rename(part.c_str(), file.c_str()) != 0) {
    std::string err = os_error("cannot rename " + part);
    ::unlink(part.c_str());
    auto now = cached(file);
    if (now && *now) return use_cached("Using concurrently cached remote USD asset: ");
    return std::unexpected(err);
  }
  auto p = canonical(file);
  if (!p) return p;
  KAVEL_INFO(kTarget, "Downloaded remote USD asset: {} -> {} ({} bytes)", url, *p, *bytes);
  return p;
}

std::optional<std::string> fetch_remote_usd_asset_or_warn(const std::string& url,
                                                          const RemoteOptions& options) {
  if (disabled()) {
    KAVEL_WARN(kTarget, "remote USD assets are disabled: {}", url);
    return std::nullopt;
  }
  auto r = fetch_remote_usd_asset(url, options);
  if (r) return *r;
  KAVEL_WARN(kTarget, "Failed to download remote USD asset {}: {}", url, r.error());
  return std::nullopt;
}

std::map<std::string, std::optional<std::string>> spawn_remote_usd_download(
    std::set<std::string> urls, const RemoteOptions& options) {
  std::map<std::string, std::optional<std::string>> out;
  if (urls.empty()) return out;
  std::vector<std::string> work(urls.begin(), urls.end());
  std::vector<std::optional<std::optional<std::string>>> results(work.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < work.size();) {
      try {
        results[i] = fetch_remote_usd_asset_or_warn(work[i], options);
      } catch (...) {
        KAVEL_WARN(kTarget, "Remote USD asset download worker panicked");
      }
    }
  };
  std::vector<std::thread> threads;
  std::size_t want = std::min<std::size_t>(kRemoteWorkers, work.size());
  for (std::size_t t = 0; t < want; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      KAVEL_WARN(kTarget, "could not start a remote USD asset download worker");
    }
  }
  for (auto& t : threads) t.join();
  // With no worker at all, every URL fails like a download that could not start.
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (threads.empty()) {
      KAVEL_WARN(kTarget, "Failed to download remote USD asset {}: failed to spawn thread",
                 work[i]);
      out[work[i]] = std::nullopt;
    } else if (results[i]) {
      out[work[i]] = *results[i];
    }
  }
  return out;
}

}  // namespace usd2kvx::remote

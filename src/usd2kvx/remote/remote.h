#pragma once
// Remote USD assets ("http://" and "https://" URLs, textures above all) are
// downloaded once into an on-disk cache and used through the local path.
//
// Design: the cache lives in a private per-user folder,
// $TMPDIR (else /tmp) + "/brevant-usd-<uid>/remote_assets", made 0700 and
// refused when it is a symbolic link or belongs to another user; cache
// entries count only as regular files, and lock and part files are opened
// without following links. One exclusive lock file per asset, taken on a
// fresh descriptor per call, lets threads and processes share the cache: a
// cache file only ever appears whole, by renaming a finished part file onto
// its name. Downloads accept http and https only (redirects too), give up
// after a 30 s connect time-out or 60 s without progress, and store at most
// 512 MiB. A set of URLs is fetched by at most 8 workers.
// KAVELUNE_USD_REMOTE_ASSETS=off disables downloading altogether.

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace usd2kvx::remote {

struct RemoteOptions {
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;  // no byte received for this long
};

inline constexpr std::uint64_t kRemoteBodyLimit = 536870912;  // 512 MiB
inline constexpr int kRemoteWorkers = 8;

bool is_remote_url(std::string_view url);
// "<stem>_<16 hex digits of md5(url)><.ext or .bin>"
std::string remote_cache_file_name(std::string_view url);
// The private cache folder, created and checked.
std::expected<std::string, std::string> remote_cache_dir();

std::expected<std::string, std::string> fetch_remote_usd_asset(const std::string& url,
                                                               const RemoteOptions& options = {});
std::optional<std::string> fetch_remote_usd_asset_or_warn(const std::string& url,
                                                          const RemoteOptions& options = {});
std::map<std::string, std::optional<std::string>> spawn_remote_usd_download(
    std::set<std::string> urls, const RemoteOptions& options = {});

}  // namespace usd2kvx::remote

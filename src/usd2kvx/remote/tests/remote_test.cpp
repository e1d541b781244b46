#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kavel-log/testing/log_check.h"
#include "usd2kvx/remote/remote.h"
#include "usd2kvx/remote/tests/loopback.h"

using namespace usd2kvx::remote;
using namespace usd2kvx::remote::testing;
namespace fs = std::filesystem;

namespace {

int part_files(const fs::path& dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir))
    n += e.path().string().find(".part-") != std::string::npos;
  return n;
}

}  // namespace

TEST(RemoteAssets, CacheFileNames) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://127.0.0.1/wood.png", "wood_4cc9cf3a4136fa83.png"},
      {"https://host", "host_6e04c3797c9ffc8c.bin"},
      {"https://host/dir/", "_7bb13a6c57dfa9a6.bin"},
      {"https://h/archive.tar.gz", "archive.tar_ae5ac6cc3c871369.gz"},
  };
  for (auto& c : cases) EXPECT_EQ(remote_cache_file_name(c.url), c.name);
  auto a = remote_cache_file_name("https://h/x.png?v=1"),
       b = remote_cache_file_name("https://h/x.png?v=2");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("x_") && a.ends_with(".png"));
  EXPECT_EQ(fetch_remote_usd_asset("HTTP://host/a.png").error(),
            "not a remote URL: HTTP://host/a.png");
}

TEST(RemoteAssets, DownloadsOnceIntoAPrivateCache) {
  const kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "usd2kvx_rs::remote",
                                             "Failed to download");
  TempDir t;
  Server s;
  auto first = fetch_remote_usd_asset(s.url("/wood.png"));
  ASSERT_TRUE(first) << first.error();
  auto second = fetch_remote_usd_asset(s.url("/wood.png"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(s.hits("/wood.png"), 1);
  EXPECT_EQ(fs::path(*first).filename().string(), remote_cache_file_name(s.url("/wood.png")));
  std::ifstream in(*first);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, "WOODDATA");
  struct stat st;
  ASSERT_EQ(::lstat(t.cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // a set of URLs: the cached one, a missing one
  auto m = spawn_remote_usd_download({s.url("/wood.png"), s.url("/missing.png")});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[s.url("/wood.png")], *first);
  EXPECT_FALSE(m[s.url("/missing.png")]);
  EXPECT_TRUE(spawn_remote_usd_download({}).empty());
}

TEST(RemoteAssets, ConcurrentFetchesOfOneAssetDownloadOnce) {
  TempDir t;
  Server s;
  std::string a, b;
  std::thread t1([&] { a = fetch_remote_usd_asset(s.url("/slow.png")).value_or(""); });
  std::thread t2([&] { b = fetch_remote_usd_asset(s.url("/slow.png")).value_or(""); });
  t1.join();
  t2.join();
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(s.hits("/slow.png"), 1);
}

// Processes share the cache through the lock files alone: two processes
// fetching one new asset at once download it once, and a later process finds
// it cached without asking the server.
TEST(RemoteAssets, ProcessesShareTheCache) {
  TempDir t;
  Server s;
  auto in_child = [&](int out) {
    auto r = fetch_remote_usd_asset(s.url("/slow.png"));
    std::string line = r ? *r : "error: " + r.error();
    (void)!::write(out, line.data(), line.size());
    ::_exit(r ? 0 : 1);
  };
  auto child_fetch = [&] {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      in_child(fds[1]);
    }
    ::close(fds[1]);
    return std::pair{pid, fds[0]};
  };
  auto child_result = [](std::pair<pid_t, int> c) {
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(c.second, buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(c.second);
    int status = 0;
    ::waitpid(c.first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
  };
  auto other = child_fetch();
  auto mine = fetch_remote_usd_asset(s.url("/slow.png"));
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(child_result(other), *mine);
  EXPECT_EQ(s.hits("/slow.png"), 1);
  EXPECT_EQ(child_result(child_fetch()), *mine);
  EXPECT_EQ(s.hits("/slow.png"), 1);
  EXPECT_EQ(part_files(t.cache()), 0);
}

TEST(RemoteAssets, LogLines) {
  using kavel_log::Level;
  TempDir t;
  Server s;
  kavel_log::testing::CaptureLog log(Level::Info, "usd2kvx_rs::remote");
  const std::string url = s.url("/wood.png");
  auto first = fetch_remote_usd_asset(url);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(fetch_remote_usd_asset(url));
  {
    const kavel_log::testing::ExpectLog warned(Level::Warn, "usd2kvx_rs::remote");
    EXPECT_FALSE(fetch_remote_usd_asset_or_warn(s.url("/missing.png")));
  }
  EXPECT_EQ(log.messages(Level::Info),
            (std::vector<std::string>{
                "Downloading remote USD asset: " + url,
                "Downloaded remote USD asset: " + url + " -> " + *first + " (8 bytes)",
                "Using cached remote USD asset: " + *first,
                "Downloading remote USD asset: " + s.url("/missing.png"),
            }));
  EXPECT_EQ(log.messages(Level::Warn),
            (std::vector<std::string>{"Failed to download remote USD asset " +
                                      s.url("/missing.png") + ": http status: 404"}));
}

TEST(RemoteAssets, FailuresLeaveNoPartFile) {
  TempDir t;
  Server s;
  RemoteOptions quick{2, 1};
  auto missing = fetch_remote_usd_asset(s.url("/missing.png"), quick);
  EXPECT_EQ(missing.error(), "http status: 404");
  auto stall = fetch_remote_usd_asset(s.url("/stall.png"), quick);
  ASSERT_FALSE(stall);
  EXPECT_TRUE(stall.error().starts_with("timeout: ")) << stall.error();
  auto redirect = fetch_remote_usd_asset(s.url("/redirect.png"), quick);
  ASSERT_FALSE(redirect);
  EXPECT_TRUE(redirect.error().starts_with("redirect failed")) << redirect.error();
  EXPECT_EQ(part_files(t.cache()), 0);
  EXPECT_TRUE(fs::exists(t.cache() / (remote_cache_file_name(s.url("/missing.png")) + ".lock")));
  EXPECT_FALSE(fs::exists(t.cache() / remote_cache_file_name(s.url("/missing.png"))));
}

TEST(RemoteAssets, OffSwitchAndUnsafeCacheFolders) {
  const kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "usd2kvx_rs::remote",
                                             "disabled");
  TempDir t;
  Server s;
  ::setenv("KAVELUNE_USD_REMOTE_ASSETS", "off", 1);
  EXPECT_FALSE(fetch_remote_usd_asset_or_warn(s.url("/wood.png")));
  EXPECT_EQ(s.hits("/wood.png"), 0);
  ::unsetenv("KAVELUNE_USD_REMOTE_ASSETS");
  // a cache folder that is a link to somewhere else is refused
  fs::path user = t.root() / ("brevant-usd-" + std::to_string(::getuid()));
  fs::create_directories(t.root() / "elsewhere");
  fs::create_directory_symlink(t.root() / "elsewhere", user);
  auto r = fetch_remote_usd_asset(s.url("/wood.png"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("symbolic link"), std::string::npos) << r.error();
  fs::remove(user);
  // one open to other users is refused too
  fs::create_directory(user);
  fs::permissions(user, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  r = fetch_remote_usd_asset(s.url("/wood.png"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("open to other users"), std::string::npos) << r.error();
  EXPECT_EQ(s.hits("/wood.png"), 0);
}

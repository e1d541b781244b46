#pragma once
// Test helpers for remote assets: a loopback HTTP server with a few fixed
// routes, and a private TMPDIR holding the cache of one test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace usd2kvx::remote::testing {

namespace fs = std::filesystem;

// A loopback HTTP server with a few fixed routes, counting requests per path.
class Server {
 public:
  Server() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& t : clients_) t.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int hits(const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    return hits_[path];
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      clients_.emplace_back([this, c] { answer(c); });
    }
  }
  void answer(int c) {
    char buf[4096];
    ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
    std::string req(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::string path = req.substr(4, req.find(' ', 4) - 4);
    {
      std::lock_guard<std::mutex> g(m_);
      ++hits_[path];
    }
    auto send = [&](const std::string& s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); };
    if (path == "/wood.png") {
      send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nWOODDATA");
    } else if (path == "/slow.png") {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nSLOW");
    } else if (path == "/stall.png") {
      send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nsome");
      for (int i = 0; i < 100 && !stop_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (path == "/redirect.png") {
      send(
          "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: "
          "0\r\nConnection: close\r\n\r\n");
    } else {
      send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    ::close(c);
  }
  int fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> clients_;
  std::mutex m_;
  std::map<std::string, int> hits_;
};

// A private TMPDIR for the cache of one test.
class TempDir {
 public:
  TempDir() {
    dir_ = fs::temp_directory_path() /
           ("usd-remote-" + std::to_string(::getpid()) + "-" + std::to_string(n_++));
    fs::create_directories(dir_);
    old_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir_.c_str(), 1);
    ::unsetenv("KAVELUNE_USD_REMOTE_ASSETS");
    for (const char* p :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      ::unsetenv(p);
  }
  ~TempDir() {
    if (old_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", old_.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path cache() const {
    return dir_ / ("brevant-usd-" + std::to_string(::getuid())) / "remote_assets";
  }
  fs::path root() const { return dir_; }

 private:
  fs::path dir_;
  std::string old_;
  static inline int n_ = 0;
};

}  // namespace usd2kvx::remote::testing

#pragma once
// Writes hand-made usda text into a fresh directory and converts it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "usd2kvx/usd2kvx.h"

namespace usd2kvx_test {

namespace bsd = brevant_scene_descriptor;

class Dir {
 public:
  Dir() {
    dir_ = std::filesystem::temp_directory_path() /
           ("usd2kvx-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Dir() { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) const {
    auto p = dir_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

// Converts one layer of prim text (the "#usda 1.0" header is added).
inline std::expected<usd2kvx::UsdConversionResult, std::string> convert(const Dir& d,
                                                                        const std::string& body) {
  return usd2kvx::convert_usd_stage(d.write("s.usda", "#usda 1.0\n" + body));
}

inline const bsd::Link* find_link(const bsd::Link& root, const std::string& name) {
  std::vector<const bsd::Link*> stack{&root};
  while (!stack.empty()) {
    const bsd::Link* l = stack.back();
    stack.pop_back();
    if (l->name == name) return l;
    for (const auto& c : l->children) stack.push_back(&c);
  }
  return nullptr;
}
inline const bsd::Link* find_link(const bsd::World& w, const std::string& name) {
  for (const auto& b : w.hierarchy.bodies) {
    if (auto* l = find_link(b.link, name)) return l;
  }
  return nullptr;
}

}  // namespace usd2kvx_test

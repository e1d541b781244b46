#include <cstdio>
#include <fstream>
#include <sstream>

#include "usd-reader/crate.h"
#include "usd-reader/layer.h"

namespace usd_reader {

std::expected<std::shared_ptr<Layer>, std::string> read_layer_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) return std::unexpected("cannot read " + path);
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return std::unexpected("cannot read " + path);
  if (bytes.starts_with("PXR-USDC")) return parse_usdc(bytes, path);
  if (bytes.starts_with("#usda")) return parse_usda(bytes, path);
  return std::unexpected(path + ": not a USD file (neither \"#usda\" nor \"PXR-USDC\")");
}

}  // namespace usd_reader

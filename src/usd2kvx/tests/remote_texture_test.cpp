// A texture named by URL reaches its material as the cached download; a
// second conversion finds it in the cache and asks the server nothing.
#include <filesystem>

#include "usd2kvx/remote/tests/loopback.h"
#include "usd2kvx/tests/fixture.h"

namespace {

using namespace usd2kvx_test;

TEST(UsdRemoteTexture, DownloadedOnceAndUsedFromTheCache) {
  usd2kvx::remote::testing::Server server;
  usd2kvx::remote::testing::TempDir tmp;
  const std::string url = server.url("/wood.png");
  const std::string body = R"(
def Material "Wood" { token outputs:surface.connect = </Wood/S>
    def Shader "S" { uniform token info:id = "UsdPreviewSurface"
        asset inputs:diffuse_texture = @)" +
                           url + R"(@ } }
def Material "Same" { token outputs:surface.connect = </Same/S>
    def Shader "S" { uniform token info:id = "UsdPreviewSurface"
        asset inputs:diffuse_texture = @)" +
                           url + R"(@ } }
)";
  for (int run = 0; run < 2; ++run) {
    Dir d;
    auto r = convert(d, body);
    ASSERT_TRUE(r) << r.error();
    const auto& w = r->world;
    EXPECT_EQ(w.assets.materials.at(".#/Wood").texture_name, url);
    EXPECT_EQ(w.assets.materials.at(".#/Same").texture_name, url);
    const auto& file =
        std::get<bsd::TextureSource::File>(w.assets.textures.at(url).source.value).value;
    EXPECT_EQ(file.parent_path(), std::filesystem::canonical(tmp.cache()));
    EXPECT_TRUE(file.filename().string().starts_with("wood_"));
    EXPECT_EQ(server.hits("/wood.png"), 1) << "run " << run;
  }
}

}  // namespace

// The document form of a kvx file: by the name's key where it decides, else
// by the document's shape; every error names the file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kvx-loader/document.h"

using namespace kvx_loader;

namespace {

std::string outcome(std::string_view doc, const char* path) {
  auto r = parse_kvx_json_document(doc, path);
  if (!r) return r.error().text();
  return r->includes.empty() && r->kvx == World{} ? "default World" : "other";
}

std::vector<std::uint8_t> msgpack_of(const char* json) {
  return nlohmann::json::to_msgpack(nlohmann::json::parse(json));
}

constexpr const char* kBadKvxX =
    R"({"includes":[],"kvx":{"hierarchy":{"geoms":[{"shape":"box"}]}}})";
constexpr const char* kUnknownBox =
    "unknown variant `box`, expected one of `Plane`, `Sphere`, `Capsule`, `Cylinder`, `Box`, "
    "`Ellipsoid`, `Mesh`, `HField`, `InfinitePlane`, `Sdf`";

}  // namespace

TEST(DocumentForm, NameKeyThenShape) {
  for (const char* name : {"d/scene.kvx.json", "a.b.kvx.json", "kvx.json", "scene.json",
                           "scene.KVX.json", ".kvx.json", "scene.KVXX.json", "a/b.json/"}) {
    EXPECT_EQ(outcome("{}", name), "default World") << name;
  }
  EXPECT_EQ(outcome("{}", "scene.kvxx.json"),
            "`scene.kvxx.json`: missing field `includes` at line 1 column 2");
  EXPECT_EQ(outcome("{}", "kvxx.json"), "`kvxx.json`: missing field `includes` at line 1 column 2");
  EXPECT_EQ(outcome("{}", "k/.."), "Invalid path `k/..`: path has no file stem");
  EXPECT_EQ(outcome("{}", ""), "Invalid path ``: path has no file stem");

  // A KvxX by its shape reports its own error, wherever the key sits.
  EXPECT_EQ(outcome(kBadKvxX, "scene.json"),
            std::string("`scene.json`: ") + kUnknownBox + " at line 1 column 58");
  EXPECT_EQ(outcome(R"({"name":"n","includes":5})", "scene.json"),
            "`scene.json`: invalid type: integer `5`, expected a sequence at line 1 column 24");
  EXPECT_EQ(outcome("[[5]]", "scene.json"),
            "`scene.json`: invalid type: integer `5`, expected struct Include at line 1 column 3");
  // A file name that selects a bare World refuses a KvxX instead of skipping its keys.
  EXPECT_EQ(outcome(kBadKvxX, "/s/scene.kvx.json"),
            "`/s/scene.kvx.json`: the file name selects a bare World, but the document has the "
            "key `includes`");
  EXPECT_EQ(outcome(R"({"name":"n","kvx":{},"includes":[]})", "kvx.json"),
            "`kvx.json`: the file name selects a bare World, but the document has the key `kvx`");
  // Keys below the root do not count; a malformed root is the World reader's error.
  EXPECT_EQ(outcome(R"({"name":"n","comment":{"kvx":1}})", "kvx.json"), "other");
  EXPECT_EQ(outcome(R"({"name" 1})", "scene.json"),
            "`scene.json`: expected `:` at line 1 column 9");

  auto world = parse_kvx_json_document(R"(["w"])", "scene.json");
  ASSERT_TRUE(world) << world.error().text();
  EXPECT_EQ(world->kvx.name, "w");
  auto kvxx = parse_kvx_json_document(R"([[{"path":"a.json"}],{"name":"w"}])", "scene.json");
  ASSERT_TRUE(kvxx) << kvxx.error().text();
  ASSERT_EQ(kvxx->includes.size(), 1u);
  EXPECT_EQ(kvxx->kvx.name, "w");
  EXPECT_EQ(load_kvx_json_by_name_loader("{}", "a.kvx.json").value(),
            load_kvx_json_by_name("{}", "b.kvx.json").value());
}

TEST(DocumentForm, MessagePackByShape) {
  auto bad = decode_kvx_msgpack(msgpack_of(kBadKvxX));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), kUnknownBox);
  EXPECT_EQ(decode_kvx_msgpack(msgpack_of(kBadKvxX), "w.kvxb").error().text(),
            std::string("`w.kvxb`: ") + kUnknownBox);
  auto world = decode_kvx_msgpack(msgpack_of(R"({"name":"w"})"));
  ASSERT_TRUE(world);
  EXPECT_TRUE(world->includes.empty());
  EXPECT_EQ(world->kvx.name, "w");
  auto kvxx = decode_kvx_msgpack(msgpack_of(R"({"includes":[{"path":"a.json"}],"kvx":{}})"));
  ASSERT_TRUE(kvxx);
  EXPECT_EQ(kvxx->includes.size(), 1u);
  EXPECT_EQ(decode_kvx_msgpack(msgpack_of("5")).error().text(),
            "invalid type: integer `5`, expected struct World");
}

TEST(DocumentForm, BufferReadersCarryTheReaderText) {
  EXPECT_EQ(read_world_buffer_loader(R"({"name":"a","name":"b"})").error().text(),
            "duplicate field `name` at line 1 column 19");
  EXPECT_EQ(read_kvxx_buffer_app("[[]]").error().text(),
            "invalid length 1, expected struct KvxX with 2 elements at line 1 column 4");
  EXPECT_EQ(read_kvxx_buffer_loader("[[]]").error().kind, LoadError::Kind::Parse);
  EXPECT_EQ(read_world_buffer_app("{}").value(), World{});
}

#pragma once
// The MessagePack corpus: for each record, an accepted value (given in JSON
// and written by the test writer in every MessagePack form: keys by name, by
// position, arrays, packed or not), a byte string form where the record takes
// one, and a refused value with its text. Each is read alone and inside a
// World at the record's place, where the outcome must be the same. The rows
// are split over three units (msgpack_corpus_*_test.cpp) to keep each unit's
// compile small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/byte_notation.h"
#include "brevant-scene-descriptor/testing/writer.h"

using namespace brevant_scene_descriptor;
using namespace brevant_scene_descriptor::testing;

namespace msgpack_corpus {

using Bytes = std::vector<std::uint8_t>;

struct RecordIo {
  // "" when `json` reads and every MessagePack form of it reads back equal,
  // alone and inside a World after `at`; else what went wrong.
  std::string (*accepts)(const std::string& json, const std::string& at);
  // The text of a read alone, or "= " and the value's debug text.
  std::string (*outcome)(const Bytes& bytes);
};

template <class T>
inline std::string outcome(const Bytes& b) {
  auto r = read_msgpack<T>(b);
  return r ? "= " + debug_text(*r) : r.error().message;
}

inline std::string world_outcome(const std::string& at, const Bytes& value) {
  Bytes doc = msgpack_bytes(at);
  doc.insert(doc.end(), value.begin(), value.end());
  auto w = read_world_msgpack(doc);
  return w ? "= " + debug_text(*w) : w.error().message;
}

template <class T>
inline std::string accepts(const std::string& json, const std::string& at) {
  auto v = read_json<T>(json);
  if (!v) return "JSON: " + v.error().text();
  std::vector<NamedForm> forms(msgpack_forms().begin(), msgpack_forms().end());
  forms.push_back({"arrays", {RecordForm::Arrays, false, false, false}});
  for (const NamedForm& form : forms) {
    const Bytes bytes = to_msgpack(*v, form.options);
    auto r = read_msgpack<T>(bytes);
    if (!r) return std::string(form.name) + ": " + r.error().message;
    // Debug text is exact (it tells -0.0 from 0.0) and compiled once per
    // record family, where == would be compiled here for every record.
    if (debug_text(*r) != debug_text(*v))
      return std::string(form.name) + ": read " + debug_text(*r);
    if (at.empty()) continue;
    const std::string in_world = world_outcome(at, bytes);
    if (in_world.find(debug_text(*v)) == std::string::npos) {
      return std::string(form.name) + " in a World: " + in_world;
    }
  }
  return {};
}

template <class T>
RecordIo io() {
  return {&accepts<T>, &outcome<T>};
}

struct Case {
  const char* record;
  RecordIo io;
  std::string at;  // notation placing one value in a World; empty: read alone only
  const char* json;
  const char* bin = nullptr;    // an accepted byte string form (notation)
  const char* shows = nullptr;  // what its value's debug text holds
  const char* refused = nullptr;
  const char* error = nullptr;
};

inline std::string in_world(const char* key) {
  return std::string("map:1 \"") + key + "\" ";
}
inline std::string in_hierarchy(const char* list) {
  return in_world("hierarchy") + "map:1 \"" + list + "\" arr:1 ";
}
inline std::string in_catalogue(const char* table) {
  return in_world("assets") + "map:1 \"" + table + "\" map:1 \"x\" ";
}
inline std::string in_sensors(const char* list) {
  std::string at = in_world("sensors") + "map:6 ";
  for (const char* other : {"subtree", "frame", "joint", "touch", "contact", "lidar"}) {
    if (std::string_view(other) != list) at += std::string("\"") + other + "\" arr:0 ";
  }
  return at + "\"" + list + "\" arr:1 ";
}
inline const std::string kLink = in_hierarchy("bodies") + R"(map:1 "link" )";
inline const std::string kJoint = kLink + R"(map:1 "joints" arr:1 )";
inline const std::string kGeom = in_hierarchy("geoms");
inline const std::string kLightType = in_hierarchy("lights") + R"(map:1 "type_" )";
inline const std::string kTexture = in_catalogue("textures");
inline const std::string kTextureSource =
    kTexture + R"(map:4 "type_" "D2" "color_space" "Srgb" "gen_mipmaps" true "source" )";
inline const std::string kSpring =
    R"(map:2 "spring" map:2 "k" 1 "d" 2 "impedance" arr:5 f64:0.9 f64:0.95 f64:0.001 f64:0.5 2 )";
inline const std::string kEquality = in_world("equality_constraint_set");
inline const std::string kWeld =
    kEquality +
    R"(map:3 "connects" arr:0 "joints" arr:0 "welds" arr:1 map:3 "active" true )"
    R"("spring" )" +
    kSpring + R"("weld_type" )";
inline const std::string kConnect =
    kEquality +
    R"(map:3 "welds" arr:0 "joints" arr:0 "connects" arr:1 map:3 "active" true )"
    R"("spring" )" +
    kSpring + R"("connect_type" )";
inline const std::string kActuatorType =
    in_world("actuators") +
    R"(arr:1 map:3 "target" map:1 "Joint" "j" "gear" arr:6 1 0 0 0 0 0 "actuator_type" )";
inline const std::string kHField = in_catalogue("hfields");
inline const std::string kOverride =
    in_world("simulate_option") +
    R"(map:15 "timestep" f64:0.01 "constraint_solver_iterations" 100 )"
    R"("constraint_solver_tolerance" f64:0.001 "friction_model" 2 "solver_type" "PGS" )"
    R"("disable_constraints" false "disable_contacts" false "disable_actuators" false )"
    R"("disable_frictionloss" false "disable_equality" false "disable_limit" false )"
    R"("disable_damping" false "disable_gravity" false "safty_damping_clamp" true )"
    R"("override_contact_force" )";
inline const std::string kSimulateHead =
    in_world("simulate_option") +
    R"(arr:21 f64:0.01 nil 100 f64:0.001 2 "PGS" false false false false false false false )"
    "true true nil nil nil 10 40 ";

inline void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    if (c.json != nullptr) {
      EXPECT_EQ(c.io.accepts(c.json, c.at), "") << c.json;
    }
    if (c.bin != nullptr) {
      const Bytes bytes = msgpack_bytes(c.bin);
      const std::string alone = c.io.outcome(bytes);
      EXPECT_NE(alone.find(c.shows), std::string::npos) << c.bin << ": " << alone;
      if (!c.at.empty()) {
        EXPECT_NE(world_outcome(c.at, bytes).find(c.shows), std::string::npos) << c.bin;
      }
    }
    if (c.refused != nullptr) {
      const Bytes bytes = msgpack_bytes(c.refused);
      EXPECT_EQ(c.io.outcome(bytes), c.error) << c.refused;
      if (!c.at.empty()) {
        EXPECT_EQ(world_outcome(c.at, bytes), c.error) << c.refused;
      }
    }
  }
}

}  // namespace msgpack_corpus

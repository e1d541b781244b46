// Prints the libFuzzer dictionaries of the XML formats from the reader
// tables: `fuzz-dictionaries mjcf|urdf`. Each element name gives "<name" and
// "</name>", each attribute ' name="', each enumeration literal its text, so
// the dictionaries follow the tables as they grow.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/tables/all.h"
#include "urdf2kvx/read.h"

namespace {

using mjcf_parser::Codec;
using mjcf_parser::CodecKind;
using mjcf_parser::RecordDesc;

struct Walk {
  std::set<std::string> entries;
  std::set<const RecordDesc*> seen;

  void element(std::string_view name) {
    entries.insert("<" + std::string(name));
    entries.insert("</" + std::string(name) + ">");
  }
  void codec(const Codec* c) {
    for (; c; c = c->inner) {
      for (std::string_view literal : c->names) {
        if (c->kind == CodecKind::Choice)
          element(literal);
        else
          entries.insert(std::string(literal));
      }
      if (c->kind == CodecKind::Record && c->record) record(c->record());
      if (c->kind == CodecKind::Choice && c->alternative)
        for (std::size_t i = 0; i < c->names.size(); ++i) record(c->alternative(i));
    }
  }
  void record(const RecordDesc& desc) {
    if (!seen.insert(&desc).second) return;
    for (const auto& field : desc.fields) {
      if (field.key.starts_with("@")) {
        if (field.key != "@__info") entries.insert(" " + std::string(field.key.substr(1)) + "=\"");
      } else if (!field.key.starts_with("$")) {
        element(field.key);
      }
      codec(field.codec);
    }
  }
};

void print(const Walk& walk) {
  for (const std::string& entry : walk.entries) {
    std::string quoted;
    for (unsigned char ch : entry) {
      if (ch == '"' || ch == '\\') quoted += '\\';
      if (ch < 0x20 || ch >= 0x7f) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", ch);
        quoted += hex;
      } else {
        quoted += char(ch);
      }
    }
    std::printf("\"%s\"\n", quoted.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view format = argc > 1 ? argv[1] : "";
  Walk walk;
  if (format == "mjcf") {
    walk.element("mujoco");
    walk.element("include");
    walk.entries.insert(" file=\"");
    walk.record(mjcf_parser::record_desc<mjcf_parser::Mujoco>());
  } else if (format == "urdf") {
    walk.element("robot");
    walk.record(urdf::robot_desc());
  } else {
    std::fprintf(stderr, "usage: fuzz-dictionaries mjcf|urdf\n");
    return 2;
  }
  print(walk);
  return 0;
}

#pragma once
// A small streaming JSON writer for the solver dump files: two spaces of
// indentation per level, one array element or object member per line, keys in
// the order written, floats in their shortest round-trip form and non-finite
// floats as null. Empty arrays and objects stay on one line ("[]", "{}").

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavel-utils/real.h"

namespace kavelune_core::solver {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes a member key; the next value call writes its value.
  void key(std::string_view k);

  void value(std::uint64_t v);
  void value(float v);
  void value(double v);
  void value(bool v);
  void value(std::string_view s);
  void null();

  template <class T>
  void array(std::span<const T> values) {
    begin_array();
    for (const T& v : values) value(v);
    end_array();
  }

 private:
  void before_value();
  void close(char bracket);
  std::string& out_;
  struct Level {
    bool first = true;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
};

}  // namespace kavelune_core::solver

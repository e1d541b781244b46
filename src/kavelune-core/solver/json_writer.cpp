#include "kavelune-core/solver/json_writer.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

namespace kavelune_core::solver {
namespace {

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& l = stack_.back();
  out_ += l.first ? "\n" : ",\n";
  l.first = false;
  out_.append(2 * stack_.size(), ' ');
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({});
}

void JsonWriter::end_object() {
  close('}');
}

void JsonWriter::close(char bracket) {
  const bool empty = stack_.back().first;
  stack_.pop_back();
  if (!empty) {
    out_ += '\n';
    out_.append(2 * stack_.size(), ' ');
  }
  out_ += bracket;
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({});
}

void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::value(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void JsonWriter::value(float v) {
  before_value();
  out_ += std::isfinite(v) ? kavel_utils::display_number(v) : "null";
}

void JsonWriter::value(double v) {
  before_value();
  out_ += std::isfinite(v) ? kavel_utils::display_number(v) : "null";
}

void JsonWriter::value(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::value(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

}  // namespace kavelune_core::solver

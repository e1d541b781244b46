#include "kavelune-core/solver/json_writer.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

namespace kavelune_core::solver {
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
  kavel_utils::append_json_str(out_, k);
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
  kavel_utils::append_json_str(out_, s);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

}  // namespace kavelune_core::solver

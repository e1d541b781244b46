#pragma once
// Text forms shared by every message, debug form and dump file.
//
// Numbers have two forms:
//  * display: the shortest digits that read back to the same value, never with
//    an exponent ("1", "-2", "0.5", "0.0000001");
//  * debug: the same digits with at least one decimal ("1.0", "-2.5"), in
//    exponent form below 1e-4 and from 1e16 on ("5e-5", "1.5e16").
// Both write "NaN", "inf" and "-inf". The shortest digits depend on the type:
// a float prints as the float it is, not as the double it widens to.
//
// Debug forms of values: strings quoted and escaped, optionals Some(x)/None,
// sequences [a, b], tuples (a, b), maps {k: v}, records Name { f: v }.
// A type joins in by providing `void kavel_debug(std::string&, const T&)`,
// found by argument-dependent lookup.

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavel_utils {

std::string display_number(double v);
std::string display_number(float v);
std::string debug_number(double v);
std::string debug_number(float v);

// Appends `s` quoted, with the escapes of the debug form.
void append_debug_str(std::string& out, std::string_view s);

// Appends `s` as a JSON string: quoted, `"` and `\` escaped, control
// characters as \b \f \n \r \t or \u00XX, every other byte unchanged (UTF-8
// passes through). Every JSON file the system writes quotes its strings here.
void append_json_str(std::string& out, std::string_view s);

namespace detail {
template <class T>
concept HasKavelDebug = requires(std::string& out, const T& v) {
  kavel_debug(out, v);
};
}  // namespace detail

template <class T>
void append_debug(std::string& out, const T& v);

inline void append_debug_value(std::string& out, bool v) {
  out += v ? "true" : "false";
}
inline void append_debug_value(std::string& out, float v) {
  out += debug_number(v);
}
inline void append_debug_value(std::string& out, double v) {
  out += debug_number(v);
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void append_debug_value(std::string& out,
                                                                                   T v) {
  out += std::to_string(v);
}
inline void append_debug_value(std::string& out, char c) {
  out += '\'';
  if (c == '\'') {
    out += "\\'";
  } else if (c == '"') {
    out += '"';
  } else {
    std::string tmp;
    append_debug_str(tmp, std::string_view(&c, 1));
    out.append(tmp, 1, tmp.size() - 2);
  }
  out += '\'';
}
inline void append_debug_value(std::string& out, std::string_view s) {
  append_debug_str(out, s);
}
inline void append_debug_value(std::string& out, const std::string& s) {
  append_debug_str(out, s);
}
inline void append_debug_value(std::string& out, const char* s) {
  append_debug_str(out, s);
}

template <class T>
void append_debug_value(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug(out, *v);
  out += ')';
}

template <class T>
void append_debug_value(std::string& out, const std::unique_ptr<T>& v) {
  append_debug(out, *v);
}

template <class T>
void append_debug_seq(std::string& out, const T& seq) {
  out += '[';
  bool first = true;
  for (const auto& e : seq) {
    if (!first) out += ", ";
    first = false;
    append_debug(out, e);
  }
  out += ']';
}

template <class T, class A>
void append_debug_value(std::string& out, const std::vector<T, A>& v) {
  append_debug_seq(out, v);
}
template <class T, std::size_t N>
void append_debug_value(std::string& out, const std::array<T, N>& v) {
  append_debug_seq(out, v);
}

template <class M>
void append_debug_map(std::string& out, const M& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    append_debug(out, k);
    out += ": ";
    append_debug(out, v);
  }
  out += '}';
}
template <class K, class V, class C, class A>
void append_debug_value(std::string& out, const std::map<K, V, C, A>& m) {
  append_debug_map(out, m);
}

template <class... Ts>
void append_debug_value(std::string& out, const std::tuple<Ts...>& t) {
  out += '(';
  std::apply(
      [&](const auto&... e) {
        std::size_t i = 0;
        ((out += (i++ ? ", " : ""), append_debug(out, e)), ...);
      },
      t);
  if constexpr (sizeof...(Ts) == 1) out += ',';
  out += ')';
}
template <class A, class B>
void append_debug_value(std::string& out, const std::pair<A, B>& p) {
  append_debug_value(out, std::tie(p.first, p.second));
}

template <class T>
void append_debug(std::string& out, const T& v) {
  if constexpr (detail::HasKavelDebug<T>) {
    kavel_debug(out, v);
  } else {
    append_debug_value(out, v);
  }
}

template <class T>
std::string debug_string(const T& v) {
  std::string out;
  append_debug(out, v);
  return out;
}

// Builds `Name { a: 1.0, b: "x" }`; a record with no fields prints as `Name`.
class DebugStruct {
 public:
  DebugStruct(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  template <class T>
  DebugStruct& field(std::string_view name, const T& v) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    append_debug(out_, v);
    return *this;
  }
  void finish() {
    if (!first_) out_ += " }";
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Builds `Name(a, b)`.
class DebugTuple {
 public:
  DebugTuple(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  template <class T>
  DebugTuple& field(const T& v) {
    out_ += first_ ? "(" : ", ";
    first_ = false;
    append_debug(out_, v);
    return *this;
  }
  void finish() {
    if (!first_) out_ += ")";
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace kavel_utils

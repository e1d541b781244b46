#include "usd-reader/value.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "kavel-utils/text.h"

namespace usd_reader {
namespace {

using S = Scalar;
using H = Shape;

constexpr TypeInfo kTypes[] = {
    {"bool", S::Bool, H::Single, 1},
    {"uchar", S::UChar, H::Single, 1},
    {"int", S::Int, H::Single, 1},
    {"uint", S::UInt, H::Single, 1},
    {"int64", S::Int64, H::Single, 1},
    {"uint64", S::UInt64, H::Single, 1},
    {"half", S::Half, H::Single, 1},
    {"float", S::Float, H::Single, 1},
    {"double", S::Double, H::Single, 1},
    {"timecode", S::TimeCode, H::Single, 1},
    {"string", S::String, H::Single, 1},
    {"token", S::Token, H::Single, 1},
    {"asset", S::Asset, H::Single, 1},
    {"dictionary", S::Dictionary, H::Single, 1},
    {"pathExpression", S::PathExpression, H::Single, 1},
    {"opaque", S::Opaque, H::Single, 1},
    {"int2", S::Int, H::Vec, 2},
    {"int3", S::Int, H::Vec, 3},
    {"int4", S::Int, H::Vec, 4},
    {"half2", S::Half, H::Vec, 2},
    {"half3", S::Half, H::Vec, 3},
    {"half4", S::Half, H::Vec, 4},
    {"float2", S::Float, H::Vec, 2},
    {"float3", S::Float, H::Vec, 3},
    {"float4", S::Float, H::Vec, 4},
    {"double2", S::Double, H::Vec, 2},
    {"double3", S::Double, H::Vec, 3},
    {"double4", S::Double, H::Vec, 4},
    {"point3h", S::Half, H::Vec, 3},
    {"point3f", S::Float, H::Vec, 3},
    {"point3d", S::Double, H::Vec, 3},
    {"normal3h", S::Half, H::Vec, 3},
    {"normal3f", S::Float, H::Vec, 3},
    {"normal3d", S::Double, H::Vec, 3},
    {"vector3h", S::Half, H::Vec, 3},
    {"vector3f", S::Float, H::Vec, 3},
    {"vector3d", S::Double, H::Vec, 3},
    {"color3h", S::Half, H::Vec, 3},
    {"color3f", S::Float, H::Vec, 3},
    {"color3d", S::Double, H::Vec, 3},
    {"color4h", S::Half, H::Vec, 4},
    {"color4f", S::Float, H::Vec, 4},
    {"color4d", S::Double, H::Vec, 4},
    {"texCoord2h", S::Half, H::Vec, 2},
    {"texCoord2f", S::Float, H::Vec, 2},
    {"texCoord2d", S::Double, H::Vec, 2},
    {"texCoord3h", S::Half, H::Vec, 3},
    {"texCoord3f", S::Float, H::Vec, 3},
    {"texCoord3d", S::Double, H::Vec, 3},
    {"quath", S::Half, H::Quat, 4},
    {"quatf", S::Float, H::Quat, 4},
    {"quatd", S::Double, H::Quat, 4},
    {"matrix2d", S::Double, H::Matrix, 4},
    {"matrix3d", S::Double, H::Matrix, 9},
    {"matrix4d", S::Double, H::Matrix, 16},
    {"frame4d", S::Double, H::Matrix, 16},
};

const Payload& empty_payload() {
  static const Payload p;
  return p;
}

void append_number(std::string& out, Scalar s, const Payload& p, std::size_t i) {
  switch (s) {
    case S::Bool:
      out += p.ints[i] ? "true" : "false";
      break;
    case S::UInt64:
      out += std::to_string(static_cast<std::uint64_t>(p.ints[i]));
      break;
    case S::UChar:
    case S::Int:
    case S::UInt:
    case S::Int64:
      out += std::to_string(p.ints[i]);
      break;
    case S::Half:
    case S::Float:
      out += kavel_utils::display_number(static_cast<float>(p.reals[i]));
      break;
    default:
      out += kavel_utils::display_number(p.reals[i]);
      break;
  }
}

void append_element(std::string& out, const TypeInfo& t, const Payload& p, std::size_t e) {
  if (is_text(t.scalar)) {
    if (e >= p.texts.size()) return;
    if (t.scalar == S::Asset) {
      out += '@';
      out += p.texts[e];
      out += '@';
    } else {
      kavel_utils::append_debug_str(out, p.texts[e]);
    }
    return;
  }
  // an opaque value's text is its usda form as the reader kept it
  if (t.scalar == S::Opaque) {
    if (e < p.texts.size()) out += p.texts[e];
    return;
  }
  if (t.scalar == S::Dictionary) return;
  std::size_t n = t.components;
  std::size_t base = e * n;
  if (t.shape == H::Single) {
    append_number(out, t.scalar, p, base);
    return;
  }
  std::size_t row = t.shape == H::Matrix ? (n == 16 ? 4 : n == 9 ? 3 : 2) : n;
  if (t.shape == H::Matrix) out += '(';
  for (std::size_t r = 0; r < n / row; ++r) {
    if (r) out += ", ";
    out += '(';
    for (std::size_t c = 0; c < row; ++c) {
      if (c) out += ", ";
      append_number(out, t.scalar, p, base + r * row + c);
    }
    out += ')';
  }
  if (t.shape == H::Matrix) out += ')';
}

void append_items(std::string& out, const std::vector<std::string>& items, bool paths) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    if (paths) {
      out += '<' + items[i] + '>';
    } else {
      kavel_utils::append_debug_str(out, items[i]);
    }
  }
  out += ']';
}

// Moves each named item's group (the item and the unnamed items after it)
// into the order of `ordered`; unnamed items before the first named one lead.
void reorder(std::vector<std::string>& list, const std::vector<std::string>& ordered) {
  if (ordered.empty()) return;
  auto named = [&](const std::string& s) {
    return std::find(ordered.begin(), ordered.end(), s) != ordered.end();
  };
  std::vector<std::string> lead;
  std::vector<std::vector<std::string>> groups;
  for (auto& item : list) {
    if (named(item)) {
      groups.push_back({item});
    } else if (groups.empty()) {
      lead.push_back(item);
    } else {
      groups.back().push_back(item);
    }
  }
  std::vector<std::string> out = lead;
  std::vector<bool> used(groups.size(), false);
  for (auto& o : ordered) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (!used[g] && groups[g][0] == o) {
        used[g] = true;
        out.insert(out.end(), groups[g].begin(), groups[g].end());
      }
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!used[g]) out.insert(out.end(), groups[g].begin(), groups[g].end());
  }
  list = std::move(out);
}

void erase_item(std::vector<std::string>& list, const std::string& s) {
  list.erase(std::remove(list.begin(), list.end(), s), list.end());
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Both lookups run per attribute and per value read: tables built once.
const TypeInfo* find_type(std::string_view name) {
  static const std::unordered_map<std::string_view, const TypeInfo*> by_name = [] {
    std::unordered_map<std::string_view, const TypeInfo*> m;
    for (auto& t : kTypes) m.emplace(t.name, &t);
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

const TypeInfo& type_of(Scalar s) {
  static const std::array<const TypeInfo*, 256> singles = [] {
    std::array<const TypeInfo*, 256> a{};
    for (auto& t : kTypes) {
      auto& slot = a[static_cast<std::uint8_t>(t.scalar)];
      if (t.shape == H::Single && !slot) slot = &t;
    }
    return a;
  }();
  const TypeInfo* t = singles[static_cast<std::uint8_t>(s)];
  return t ? *t : kTypes[0];
}

bool is_floating(Scalar s) {
  return s == S::Half || s == S::Float || s == S::Double || s == S::TimeCode;
}
bool is_integer(Scalar s) {
  return s == S::Bool || s == S::UChar || s == S::Int || s == S::UInt || s == S::Int64 ||
         s == S::UInt64;
}
bool is_text(Scalar s) {
  return s == S::String || s == S::Token || s == S::Asset || s == S::PathExpression;
}

std::uint16_t half_bits(float v) {
  std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  std::uint32_t sign = (x >> 16) & 0x8000u;
  std::uint32_t exp = (x >> 23) & 0xffu;
  std::uint32_t man = x & 0x7fffffu;
  if (exp == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00u | (man ? 0x200u : 0u));
  int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  if (e <= 0) {
    if (e < -10) return static_cast<std::uint16_t>(sign);
    man |= 0x800000u;
    int shift = 14 - e;
    std::uint32_t h = man >> shift;
    std::uint32_t rem = man & ((1u << shift) - 1u);
    std::uint32_t half = 1u << (shift - 1);
    if (rem > half || (rem == half && (h & 1u))) ++h;
    return static_cast<std::uint16_t>(sign | h);
  }
  std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (man >> 13);
  std::uint32_t rem = man & 0x1fffu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // may carry into inf: correct
  return static_cast<std::uint16_t>(sign | h);
}

float half_from_bits(std::uint16_t h) {
  std::uint32_t sign = (h & 0x8000u) << 16;
  std::uint32_t exp = (h >> 10) & 0x1fu;
  std::uint32_t man = h & 0x3ffu;
  if (exp == 0) {
    float v = std::ldexp(static_cast<float>(man), -24);
    return sign ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7f800000u | (man << 13));
  return std::bit_cast<float>(sign | ((exp + 112u) << 23) | (man << 13));
}

float round_to_half(float v) {
  return half_from_bits(half_bits(v));
}

void ListOp::apply(std::vector<std::string>& list) const {
  if (is_explicit) {
    list.clear();
    for (auto& s : explicit_items) {
      if (!contains(list, s)) list.push_back(s);
    }
    return;
  }
  for (auto& s : deleted) erase_item(list, s);
  for (auto& s : added) {
    if (!contains(list, s)) list.push_back(s);
  }
  std::vector<std::string> front;
  for (auto& s : prepended) {
    erase_item(list, s);
    if (!contains(front, s)) front.push_back(s);
  }
  list.insert(list.begin(), front.begin(), front.end());
  for (auto& s : appended) {
    erase_item(list, s);
    list.push_back(s);
  }
  reorder(list, ordered);
}

std::vector<std::string> ListOp::effective() const {
  std::vector<std::string> out;
  if (is_explicit) {
    out = explicit_items;
  } else {
    for (auto& s : prepended) {
      if (!contains(appended, s)) out.push_back(s);
    }
    out.insert(out.end(), appended.begin(), appended.end());
    for (auto& s : added) {
      if (!contains(prepended, s) && !contains(appended, s)) out.push_back(s);
    }
  }
  reorder(out, ordered);
  return out;
}

bool ListOp::empty() const {
  return !is_explicit && added.empty() && prepended.empty() && appended.empty() &&
         deleted.empty() && ordered.empty();
}

std::size_t Value::size() const {
  if (form == Form::Scalar) return 1;
  if (form != Form::Array || !data || !type) return 0;
  if (is_text(type->scalar)) return data->texts.size();
  std::size_t n = is_floating(type->scalar) ? data->reals.size() : data->ints.size();
  return n / type->components;
}

const std::vector<double>& Value::reals() const {
  return (data ? *data : empty_payload()).reals;
}
const std::vector<std::int64_t>& Value::ints() const {
  return (data ? *data : empty_payload()).ints;
}
const std::vector<std::string>& Value::texts() const {
  return (data ? *data : empty_payload()).texts;
}
const Dictionary& Value::dict() const {
  return (data ? *data : empty_payload()).dict;
}
const ListOp& Value::list_op() const {
  return (data ? *data : empty_payload()).list_op;
}

std::string Value::type_name() const {
  switch (form) {
    case Form::Empty:
      return "empty";
    case Form::Blocked:
      return "None";
    case Form::Scalar:
      return std::string(type->name);
    case Form::Array:
      return std::string(type->name) + "[]";
    case Form::Dict:
      return "dictionary";
    case Form::TokenListOp:
      return "token listop";
    case Form::StringListOp:
      return "string listop";
    case Form::PathListOp:
      return "path listop";
    case Form::PathVector:
      return "path[]";
  }
  return "empty";
}

std::string Value::usda() const {
  std::string out;
  const Payload& p = data ? *data : empty_payload();
  switch (form) {
    case Form::Empty:
      break;
    case Form::Blocked:
      out = "None";
      break;
    case Form::Scalar:
      append_element(out, *type, p, 0);
      break;
    case Form::Array: {
      out += '[';
      std::size_t n = size();
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        append_element(out, *type, p, i);
      }
      out += ']';
      break;
    }
    case Form::Dict: {
      out += '{';
      bool first = true;
      for (auto& [k, v] : p.dict) {
        if (!first) out += ", ";
        first = false;
        out += v.type_name() + ' ';
        kavel_utils::append_debug_str(out, k);
        out += " = " + v.usda();
      }
      out += '}';
      break;
    }
    case Form::TokenListOp:
    case Form::StringListOp:
    case Form::PathListOp: {
      bool paths = form == Form::PathListOp;
      const ListOp& op = p.list_op;
      std::vector<std::pair<const char*, const std::vector<std::string>*>> parts;
      if (op.is_explicit) parts.push_back({"", &op.explicit_items});
      if (!op.deleted.empty()) parts.push_back({"delete ", &op.deleted});
      if (!op.added.empty()) parts.push_back({"add ", &op.added});
      if (!op.prepended.empty()) parts.push_back({"prepend ", &op.prepended});
      if (!op.appended.empty()) parts.push_back({"append ", &op.appended});
      if (!op.ordered.empty()) parts.push_back({"reorder ", &op.ordered});
      out += '(';
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i].first;
        append_items(out, *parts[i].second, paths);
      }
      out += ')';
      break;
    }
    case Form::PathVector:
      append_items(out, p.texts, true);
      break;
  }
  return out;
}

std::string Value::debug() const {
  if (form == Form::Empty) return "empty";
  if (form == Form::Blocked) return "None";
  return type_name() + ' ' + usda();
}

Value Value::make_scalar(const TypeInfo& t, Payload p) {
  return Value{&t, Form::Scalar, std::make_shared<const Payload>(std::move(p))};
}
Value Value::make_array(const TypeInfo& t, Payload p) {
  return Value{&t, Form::Array, std::make_shared<const Payload>(std::move(p))};
}
Value Value::make_dict(Dictionary d) {
  Payload p;
  p.dict = std::move(d);
  return Value{&type_of(S::Dictionary), Form::Dict, std::make_shared<const Payload>(std::move(p))};
}
Value Value::make_list_op(Form f, ListOp op) {
  Payload p;
  p.list_op = std::move(op);
  const TypeInfo& t = type_of(f == Form::StringListOp ? S::String : S::Token);
  return Value{&t, f, std::make_shared<const Payload>(std::move(p))};
}
Value Value::make_paths(std::vector<std::string> paths) {
  Payload p;
  p.texts = std::move(paths);
  return Value{&type_of(S::Token), Form::PathVector, std::make_shared<const Payload>(std::move(p))};
}
Value Value::blocked() {
  return Value{nullptr, Form::Blocked, nullptr};
}
Value Value::of_bool(bool b) {
  Payload p;
  p.ints = {b ? 1 : 0};
  return make_scalar(type_of(S::Bool), std::move(p));
}
Value Value::of_int(std::int64_t v, Scalar s) {
  Payload p;
  p.ints = {v};
  return make_scalar(type_of(s), std::move(p));
}
Value Value::of_double(double v, Scalar s) {
  Payload p;
  p.reals = {v};
  return make_scalar(type_of(s), std::move(p));
}
Value Value::of_text(std::string v, Scalar s) {
  Payload p;
  p.texts = {std::move(v)};
  return make_scalar(type_of(s), std::move(p));
}

bool operator==(const Value& a, const Value& b) {
  return a.form == b.form && a.type == b.type && a.debug() == b.debug();
}

const Value* dict_find(const Dictionary& d, std::string_view key) {
  for (auto& [k, v] : d) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace usd_reader

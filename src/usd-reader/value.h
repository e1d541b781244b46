#pragma once
// Values of the USD reader: one value type over a table of element types.
//
// Every authored value (attribute default, metadata field, dictionary entry)
// is a `Value`: a pointer into the static type table (element type with its
// scalar kind, component count and role), a form (scalar, array, dictionary,
// list-op, ...) and a shared, immutable payload. Numbers are kept in flat
// buffers: floating components widened exactly to double, integers as int64
// (uint64 as its bit pattern). Copying a value never copies an array.
//
// The debug text of a value is its type name, a space and its usda form
// ("int 1", "float3 (1, 2, 3)", "token[] [\"a\"]"); messages quote it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace usd_reader {

enum class Scalar : std::uint8_t {
  Bool,
  UChar,
  Int,
  UInt,
  Int64,
  UInt64,
  Half,
  Float,
  Double,
  TimeCode,
  String,
  Token,
  Asset,
  Dictionary,
  PathExpression,
  Opaque,
};

enum class Shape : std::uint8_t { Single, Vec, Quat, Matrix };

struct TypeInfo {
  std::string_view name;  // usda name, role included ("point3f")
  Scalar scalar;
  Shape shape;
  std::uint8_t components;  // 1, 2, 3, 4 (quat: 4), 4/9/16 (matrix)
};

// The usda type named `name` (without "[]"), or null.
const TypeInfo* find_type(std::string_view name);
const TypeInfo& type_of(Scalar s);  // the plain single type of a scalar kind

bool is_floating(Scalar s);
bool is_integer(Scalar s);
bool is_text(Scalar s);

// Rounds a float to the nearest binary16 and widens it back.
float round_to_half(float v);
std::uint16_t half_bits(float v);
float half_from_bits(std::uint16_t h);

struct Value;
using Dictionary = std::vector<std::pair<std::string, Value>>;

// A list operation as authored: explicit items replace everything weaker;
// otherwise deleted, added, prepended and appended edit the weaker list.
struct ListOp {
  bool is_explicit = false;
  std::vector<std::string> explicit_items, added, prepended, appended, deleted, ordered;

  // Applies this op on top of `weaker` (composition, strongest applied last).
  void apply(std::vector<std::string>& weaker) const;
  // The items of this op alone.
  std::vector<std::string> effective() const;
  bool empty() const;
};

enum class Form : std::uint8_t {
  Empty,    // no value
  Blocked,  // authored None
  Scalar,
  Array,
  Dict,
  TokenListOp,
  StringListOp,
  PathListOp,
  PathVector,  // relationship targets / connections as a plain list
};

struct Payload {
  std::vector<double> reals;
  std::vector<std::int64_t> ints;
  std::vector<std::string> texts;
  Dictionary dict;
  ListOp list_op;
};

struct Value {
  const TypeInfo* type = nullptr;  // element type of Scalar and Array forms
  Form form = Form::Empty;
  std::shared_ptr<const Payload> data;

  bool has_value() const { return form != Form::Empty && form != Form::Blocked; }
  bool is_scalar(Scalar s) const { return form == Form::Scalar && type && type->scalar == s; }
  bool is_array(Scalar s) const { return form == Form::Array && type && type->scalar == s; }
  // Number of elements of an array (components grouped), 1 for a scalar.
  std::size_t size() const;

  const std::vector<double>& reals() const;
  const std::vector<std::int64_t>& ints() const;
  const std::vector<std::string>& texts() const;
  const Dictionary& dict() const;
  const ListOp& list_op() const;

  // Type name as written in usda ("float3", "double[]", "dictionary",
  // "token listop", "None").
  std::string type_name() const;
  std::string debug() const;
  // The value alone in usda form.
  std::string usda() const;

  static Value make_scalar(const TypeInfo& t, Payload p);
  static Value make_array(const TypeInfo& t, Payload p);
  static Value make_dict(Dictionary d);
  static Value make_list_op(Form f, ListOp op);
  static Value make_paths(std::vector<std::string> paths);
  static Value blocked();
  static Value of_bool(bool b);
  static Value of_int(std::int64_t v, Scalar s = Scalar::Int);
  static Value of_double(double v, Scalar s = Scalar::Double);
  static Value of_text(std::string v, Scalar s);
};

bool operator==(const Value& a, const Value& b);

// Looks a key up in a dictionary; null when absent.
const Value* dict_find(const Dictionary& d, std::string_view key);

}  // namespace usd_reader

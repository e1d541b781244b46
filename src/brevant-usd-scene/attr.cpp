#include "brevant-usd-scene/attr.h"

#include <limits>

#include "kavel-utils/text.h"
#include "usd-reader/path.h"

namespace brevant_usd_scene {
namespace {

using usd_reader::Form;
using usd_reader::Scalar;
using usd_reader::Shape;
using K = UsdAttrValue::Kind;

constexpr const char* kKindNames[] = {
    "Bool",    "Int",       "UInt",   "IntVec",   "UIntVec",   "Float",     "FloatVec",
    "Double",  "DoubleVec", "String", "Token",    "AssetPath", "StringVec", "TokenVec",
    "PathVec", "Quat",      "Vec3",   "Vec2fVec", "Vec3fVec",  "Other",
};

template <class T>
std::string list_debug(const std::vector<T>& v) {
  std::string out;
  kavel_utils::append_debug(out, v);
  return out;
}

constexpr std::uint64_t kI64Max =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

std::string UsdAttrValue::debug() const {
  std::string out = kKindNames[static_cast<int>(kind)];
  out += '(';
  switch (kind) {
    case K::Bool:
      out += b ? "true" : "false";
      break;
    case K::Int:
      out += std::to_string(i);
      break;
    case K::UInt:
      out += std::to_string(u);
      break;
    case K::IntVec:
      out += list_debug(ints);
      break;
    case K::UIntVec:
      out += list_debug(uints);
      break;
    case K::Float:
    case K::Double:
      out += kavel_utils::debug_number(d);
      break;
    case K::FloatVec:
      out += list_debug(floats);
      break;
    case K::DoubleVec:
      out += list_debug(doubles);
      break;
    case K::String:
    case K::Token:
    case K::AssetPath:
    case K::Other:
      kavel_utils::append_debug_str(out, text);
      break;
    case K::StringVec:
    case K::TokenVec:
    case K::PathVec:
      out += list_debug(texts);
      break;
    case K::Quat:
      out += list_debug(std::vector<double>(quat.begin(), quat.end()));
      break;
    case K::Vec3:
      out += list_debug(std::vector<double>(vec3.begin(), vec3.end()));
      break;
    case K::Vec2fVec:
      out += list_debug(vec2f);
      break;
    case K::Vec3fVec:
      out += list_debug(vec3f);
      break;
  }
  out += ')';
  return out;
}

UsdAttrValue to_usd_attr_value(const usd_reader::Value& v) {
  UsdAttrValue out;
  auto other = [&] {
    out.kind = K::Other;
    out.text = v.has_value() ? v.debug() : std::string("empty");
    return out;
  };
  if (v.form == Form::PathVector) {
    out.kind = K::PathVec;
    out.texts = v.texts();
    return out;
  }
  if (!v.type || (v.form != Form::Scalar && v.form != Form::Array)) return other();
  const auto& t = *v.type;
  bool scalar = v.form == Form::Scalar;
  if (t.shape == Shape::Single) {
    switch (t.scalar) {
      case Scalar::Bool:
        if (!scalar) return other();
        out.kind = K::Bool;
        out.b = v.ints()[0] != 0;
        return out;
      case Scalar::Int:
      case Scalar::Int64:
        if (scalar) {
          out.kind = K::Int;
          out.i = v.ints()[0];
        } else {
          out.kind = K::IntVec;
          out.ints = v.ints();
        }
        return out;
      case Scalar::UInt:
      case Scalar::UInt64:
        if (scalar) {
          out.kind = K::UInt;
          out.u = static_cast<std::uint64_t>(v.ints()[0]);
        } else {
          out.kind = K::UIntVec;
          for (auto x : v.ints()) out.uints.push_back(static_cast<std::uint64_t>(x));
        }
        return out;
      case Scalar::Half:
      case Scalar::Float:
        if (scalar) {
          out.kind = K::Float;
          out.d = v.reals()[0];
        } else {
          out.kind = K::FloatVec;
          for (double x : v.reals()) out.floats.push_back(static_cast<float>(x));
        }
        return out;
      case Scalar::Double:
        if (scalar) {
          out.kind = K::Double;
          out.d = v.reals()[0];
        } else {
          out.kind = K::DoubleVec;
          out.doubles = v.reals();
        }
        return out;
      case Scalar::String:
      case Scalar::Token:
        if (scalar) {
          out.kind = t.scalar == Scalar::String ? K::String : K::Token;
          out.text = v.texts()[0];
        } else {
          out.kind = t.scalar == Scalar::String ? K::StringVec : K::TokenVec;
          out.texts = v.texts();
        }
        return out;
      case Scalar::Asset:
        if (!scalar) return other();
        out.kind = K::AssetPath;
        out.text = v.texts()[0];
        return out;
      default:
        return other();
    }
  }
  if (t.shape == Shape::Quat && scalar) {
    out.kind = K::Quat;
    for (int k = 0; k < 4; ++k) out.quat[k] = v.reals()[k];
    return out;
  }
  if (t.shape == Shape::Vec && t.components == 3 && scalar &&
      (t.scalar == Scalar::Float || t.scalar == Scalar::Double)) {
    out.kind = K::Vec3;
    for (int k = 0; k < 3; ++k) out.vec3[k] = v.reals()[k];
    return out;
  }
  if (t.shape == Shape::Vec && !scalar && t.scalar == Scalar::Float &&
      (t.components == 2 || t.components == 3)) {
    const auto& r = v.reals();
    if (t.components == 2) {
      out.kind = K::Vec2fVec;
      for (std::size_t k = 0; k + 1 < r.size(); k += 2)
        out.vec2f.push_back({static_cast<float>(r[k]), static_cast<float>(r[k + 1])});
    } else {
      out.kind = K::Vec3fVec;
      for (std::size_t k = 0; k + 2 < r.size(); k += 3)
        out.vec3f.push_back(
            {static_cast<float>(r[k]), static_cast<float>(r[k + 1]), static_cast<float>(r[k + 2])});
    }
    return out;
  }
  return other();
}

UsdPrimHandle usd_prim_handle(const UsdSceneStage& s, const std::string& path) {
  return UsdPrimHandle{usd_reader::prim_part(path), s.stage};
}

UsdResult<UsdAttrHandle> usd_prim_attribute_checked(const UsdPrimHandle& prim,
                                                    const std::string& name) {
  if (name.empty()) return usd_error("Property name cannot be empty");
  if (usd_reader::is_property_path(prim.path))
    return usd_error("Cannot append property to property path");
  if (name == ".") return usd_error("Property name cannot be '.'");
  return UsdAttrHandle{usd_reader::property_path(prim.path, name), prim.stage};
}

UsdAttrHandle usd_prim_attribute(const UsdPrimHandle& prim, const std::string& name) {
  auto h = usd_prim_attribute_checked(prim, name);
  if (h) return *h;
  return UsdAttrHandle{prim.path, prim.stage};
}

UsdResult<std::string> usd_path_from_text(std::string text) {
  if (!usd_reader::is_valid_path(text)) return usd_error("invalid USD path: " + text);
  return text;
}

UsdRead<std::string> usd_prim_type_name(const UsdSceneStage& s, const std::string& path) {
  auto t = s.stage->type_name(usd_reader::prim_part(path));
  if (!t) return std::nullopt;
  return *t;
}

UsdRead<UsdPrimHandle> usd_prim_of_type(const UsdSceneStage& s, const std::string& path,
                                        const std::string& type) {
  auto t = usd_prim_type_name(s, path);
  if (!t) return std::unexpected(t.error());
  if (!*t || **t != type) return std::nullopt;
  return usd_prim_handle(s, path);
}

UsdResult<std::vector<std::string>> usd_prim_api_schemas(const UsdPrimHandle& prim) {
  return prim.stage->api_schemas(prim.path);
}

UsdResult<bool> usd_prim_has_api(const UsdPrimHandle& prim, const std::string& api) {
  auto list = usd_prim_api_schemas(prim);
  if (!list) return std::unexpected(list.error());
  for (auto& a : *list) {
    if (a == api) return true;
  }
  return false;
}

UsdRead<UsdPrimHandle> usd_prim_with_any_api(const UsdSceneStage& s, const std::string& path,
                                             const std::vector<std::string>& apis) {
  UsdPrimHandle h = usd_prim_handle(s, path);
  auto list = usd_prim_api_schemas(h);
  if (!list) return std::unexpected(list.error());
  for (auto& want : apis) {
    for (auto& a : *list) {
      if (a == want) return h;
    }
  }
  return std::nullopt;
}

UsdRead<UsdAttrValue> read_usd_attr_value(const UsdAttrHandle& h) {
  if (!usd_reader::is_property_path(h.path)) return std::nullopt;
  auto v = h.stage->attribute_default(h.path);
  if (!v) return std::nullopt;
  return to_usd_attr_value(v->value);
}

UsdResult<bool> usd_attr_has_value(const UsdAttrHandle& h) {
  auto v = read_usd_attr_value(h);
  if (!v) return std::unexpected(v.error());
  return v->has_value();
}

namespace {

// Reads and folds, then keeps the value only when `take` accepts it.
template <class T, class F>
UsdRead<T> typed(const UsdAttrHandle& h, F take) {
  auto v = read_usd_attr_value(h);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::nullopt;
  return take(**v);
}

std::unexpected<UsdError> range_error(const UsdAttrHandle& h, std::uint64_t u) {
  return usd_error("integer attribute " + h.path + " is out of i64 range: " + std::to_string(u));
}

}  // namespace

UsdRead<bool> read_usd_attr_bool(const UsdAttrHandle& h) {
  return typed<bool>(h, [](const UsdAttrValue& v) -> UsdRead<bool> {
    if (v.kind == K::Bool) return v.b;
    return std::nullopt;
  });
}

UsdRead<std::int64_t> read_usd_attr_int64(const UsdAttrHandle& h) {
  return typed<std::int64_t>(h, [&](const UsdAttrValue& v) -> UsdRead<std::int64_t> {
    if (v.kind == K::Int) return v.i;
    if (v.kind == K::UInt) {
      if (v.u > kI64Max) return range_error(h, v.u);
      return static_cast<std::int64_t>(v.u);
    }
    return std::nullopt;
  });
}

UsdRead<double> read_usd_attr_double(const UsdAttrHandle& h) {
  return typed<double>(h, [](const UsdAttrValue& v) -> UsdRead<double> {
    if (v.kind == K::Int) return static_cast<double>(v.i);
    if (v.kind == K::UInt) return static_cast<double>(v.u);
    if (v.kind == K::Float || v.kind == K::Double) return v.d;
    return std::nullopt;
  });
}

UsdRead<std::string> read_usd_attr_text(const UsdAttrHandle& h) {
  return typed<std::string>(h, [](const UsdAttrValue& v) -> UsdRead<std::string> {
    if (v.kind == K::String || v.kind == K::Token) return v.text;
    return std::nullopt;
  });
}

UsdRead<std::array<double, 3>> read_usd_attr_vec3(const UsdAttrHandle& h) {
  return typed<std::array<double, 3>>(h,
                                      [](const UsdAttrValue& v) -> UsdRead<std::array<double, 3>> {
                                        if (v.kind == K::Vec3) return v.vec3;
                                        return std::nullopt;
                                      });
}

UsdRead<std::array<double, 4>> read_usd_attr_quat(const UsdAttrHandle& h) {
  return typed<std::array<double, 4>>(h,
                                      [](const UsdAttrValue& v) -> UsdRead<std::array<double, 4>> {
                                        if (v.kind == K::Quat) return v.quat;
                                        return std::nullopt;
                                      });
}

UsdRead<std::vector<std::int64_t>> read_usd_attr_int64_list(const UsdAttrHandle& h) {
  return typed<std::vector<std::int64_t>>(
      h, [&](const UsdAttrValue& v) -> UsdRead<std::vector<std::int64_t>> {
        if (v.kind == K::IntVec) return v.ints;
        if (v.kind != K::UIntVec) return std::nullopt;
        std::vector<std::int64_t> out;
        for (auto u : v.uints) {
          if (u > kI64Max) return range_error(h, u);
          out.push_back(static_cast<std::int64_t>(u));
        }
        return out;
      });
}

UsdRead<std::vector<std::array<float, 3>>> read_usd_attr_vec3f_list(const UsdAttrHandle& h) {
  return typed<std::vector<std::array<float, 3>>>(
      h, [](const UsdAttrValue& v) -> UsdRead<std::vector<std::array<float, 3>>> {
        if (v.kind == K::Vec3fVec) return v.vec3f;
        return std::nullopt;
      });
}

UsdResult<std::vector<std::string>> read_usd_targets(const UsdAttrHandle& h) {
  if (!usd_reader::is_property_path(h.path)) return std::vector<std::string>{};
  return h.stage->targets(h.path);
}

}  // namespace brevant_usd_scene

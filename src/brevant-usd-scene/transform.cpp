#include "brevant-usd-scene/transform.h"

#include <cmath>

#include "usd-reader/path.h"

namespace brevant_usd_scene {
namespace {

using usd_reader::Form;
using usd_reader::Scalar;
using usd_reader::Shape;

constexpr double kDegToRad = 0.017453292519943295;
constexpr std::string_view kInvert = "!invert!";
constexpr std::string_view kReset = "!resetXformStack!";

enum class OpForm { Scalar, Vector, Quat, Matrix };

struct OpKind {
  std::string_view name;
  OpForm form;
};

constexpr OpKind kOpKinds[] = {
    {"translateX", OpForm::Scalar}, {"translateY", OpForm::Scalar}, {"translateZ", OpForm::Scalar},
    {"scaleX", OpForm::Scalar},     {"scaleY", OpForm::Scalar},     {"scaleZ", OpForm::Scalar},
    {"rotateX", OpForm::Scalar},    {"rotateY", OpForm::Scalar},    {"rotateZ", OpForm::Scalar},
    {"translate", OpForm::Vector},  {"scale", OpForm::Vector},      {"rotateXYZ", OpForm::Vector},
    {"rotateXZY", OpForm::Vector},  {"rotateYXZ", OpForm::Vector},  {"rotateYZX", OpForm::Vector},
    {"rotateZXY", OpForm::Vector},  {"rotateZYX", OpForm::Vector},  {"orient", OpForm::Quat},
    {"transform", OpForm::Matrix},
};

const OpKind* find_kind(std::string_view k) {
  for (auto& o : kOpKinds) {
    if (o.name == k) return &o;
  }
  return nullptr;
}

Matrix4 rotation(int axis, double degrees) {
  Matrix4 m = kIdentity4;
  double a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  auto at = [&](int r, int col) -> double& { return m[r * 4 + col]; };
  if (axis == 0) {
    at(1, 1) = c, at(1, 2) = s, at(2, 1) = -s, at(2, 2) = c;
  } else if (axis == 1) {
    at(0, 0) = c, at(0, 2) = -s, at(2, 0) = s, at(2, 2) = c;
  } else {
    at(0, 0) = c, at(0, 1) = s, at(1, 0) = -s, at(1, 1) = c;
  }
  return m;
}

Matrix4 op_matrix(const UsdXformOp& op) {
  Matrix4 m = kIdentity4;
  const auto& v = op.value.v;
  if (op.value.kind == UsdXformOpValue::Kind::Absent) return m;
  const std::string& k = op.kind;
  auto axis_of = [](char c) { return c == 'X' ? 0 : c == 'Y' ? 1 : 2; };
  if (k == "translate") {
    m[12] = v[0], m[13] = v[1], m[14] = v[2];
  } else if (k.starts_with("translate")) {
    m[12 + axis_of(k.back())] = v[0];
  } else if (k == "scale") {
    m[0] = v[0], m[5] = v[1], m[10] = v[2];
  } else if (k.starts_with("scale")) {
    m[axis_of(k.back()) * 5] = v[0];
  } else if (k.size() == 7 && k.starts_with("rotate")) {
    m = rotation(axis_of(k.back()), v[0]);
  } else if (k.starts_with("rotate")) {
    m = kIdentity4;
    for (int i = 6; i < 9; ++i) {
      int a = axis_of(k[i]);
      m = multiply(m, rotation(a, v[a]));
    }
  } else if (k == "orient") {
    double w = v[0], x = v[1], y = v[2], z = v[3];
    m = {1 - 2 * (y * y + z * z),
         2 * (x * y + w * z),
         2 * (x * z - w * y),
         0,
         2 * (x * y - w * z),
         1 - 2 * (x * x + z * z),
         2 * (y * z + w * x),
         0,
         2 * (x * z + w * y),
         2 * (y * z - w * x),
         1 - 2 * (x * x + y * y),
         0,
         0,
         0,
         0,
         1};
  } else if (k == "transform") {
    for (int i = 0; i < 16; ++i) m[i] = v[i];
  }
  return m;
}

double det3(const Matrix4& m, int r0, int r1, int r2, int c0, int c1, int c2) {
  auto a = [&](int r, int c) { return m[r * 4 + c]; };
  return a(r0, c0) * (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) -
         a(r0, c1) * (a(r1, c0) * a(r2, c2) - a(r1, c2) * a(r2, c0)) +
         a(r0, c2) * (a(r1, c0) * a(r2, c1) - a(r1, c1) * a(r2, c0));
}

double determinant(const Matrix4& m) {
  return m[0] * det3(m, 1, 2, 3, 1, 2, 3) - m[1] * det3(m, 1, 2, 3, 0, 2, 3) +
         m[2] * det3(m, 1, 2, 3, 0, 1, 3) - m[3] * det3(m, 1, 2, 3, 0, 1, 2);
}

Matrix4 inverse(const Matrix4& m, double det) {
  static const int idx[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  Matrix4 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double cof = det3(m, idx[r][0], idx[r][1], idx[r][2], idx[c][0], idx[c][1], idx[c][2]);
      if ((r + c) % 2) cof = -cof;
      out[c * 4 + r] = cof / det;  // adjugate is the transposed cofactor matrix
    }
  }
  return out;
}

std::string op_kind_of(std::string_view name) {
  if (name.starts_with("xformOp:")) name.remove_prefix(8);
  return std::string(name.substr(0, name.find(':')));
}

bool numeric(Scalar s) {
  return s == Scalar::Int || s == Scalar::Int64 || s == Scalar::Half || s == Scalar::Float ||
         s == Scalar::Double;
}

}  // namespace

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = s;
    }
  }
  return out;
}

std::array<double, 3> transform_point(const Matrix4& m, const std::array<double, 3>& p) {
  std::array<double, 3> out{};
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
  return out;
}

UsdRead<std::vector<std::string>> read_usd_xform_op_order(const UsdPrimHandle& prim) {
  auto h = usd_prim_attribute_checked(prim, "xformOpOrder");
  if (!h) return std::unexpected(h.error());
  auto v = prim.stage->attribute_default(h->path);
  if (!v) return std::nullopt;
  const auto& val = v->value;
  if (val.form == Form::Array && val.type &&
      (val.type->scalar == Scalar::String || val.type->scalar == Scalar::Token) &&
      val.type->shape == Shape::Single)
    return val.texts();
  if (val.form == Form::TokenListOp || val.form == Form::StringListOp)
    return val.list_op().effective();
  return std::nullopt;
}

UsdResult<bool> usd_resets_xform_stack(const UsdPrimHandle& prim) {
  auto order = read_usd_xform_op_order(prim);
  if (!order) return std::unexpected(order.error());
  if (!*order) return false;
  for (auto& e : **order) {
    if (e == kReset) return true;
  }
  return false;
}

UsdResult<UsdXformOp> read_usd_xform_op(const UsdPrimHandle& prim, const std::string& entry) {
  UsdXformOp op;
  std::string_view name = entry;
  if (name.starts_with(kInvert)) {
    op.inverse = true;
    name.remove_prefix(kInvert.size());
  }
  op.kind = op_kind_of(name);
  auto h = usd_prim_attribute_checked(prim, std::string(name));
  std::string path = h ? h->path : prim.path;
  const auto& stage = *prim.stage;
  bool is_prop = usd_reader::is_property_path(path);
  std::optional<std::string> authored = is_prop ? stage.attribute_type_name(path) : std::nullopt;
  const OpKind* kind = find_kind(op.kind);
  std::string head =
      "invalid xformOp `" + entry + "` (kind `" + op.kind + "`) on `" + prim.path + "`: ";
  if (!kind) {
    if (!authored)
      return usd_error(head +
                       "expected supported xform op kind, got unknown kind with no authored type");
    return usd_error(head +
                     "expected supported xform op kind, got unknown kind with authored type `" +
                     *authored + "`");
  }
  auto v = is_prop ? stage.attribute_default(path) : std::nullopt;
  if (!v) {
    if (is_prop && stage.has_time_samples(path))
      return usd_error("time-sampled xformOp `" + std::string(name) + "` on `" + prim.path +
                       "` has no default value; time-sampled transforms are unsupported");
    return op;
  }
  const auto& val = v->value;
  const auto* t = val.type;
  bool scalar_form = val.form == Form::Scalar && t;
  auto wrong = [&](const char* expected) {
    return usd_error(head + "expected " + expected + ", got authored type `" +
                     authored.value_or(val.type_name()) + "`");
  };
  switch (kind->form) {
    case OpForm::Scalar:
      if (!scalar_form || t->shape != Shape::Single || !numeric(t->scalar))
        return wrong("numeric scalar");
      op.value.kind = UsdXformOpValue::Kind::Number;
      op.value.v[0] =
          usd_reader::is_integer(t->scalar) ? static_cast<double>(val.ints()[0]) : val.reals()[0];
      break;
    case OpForm::Vector:
      if (!scalar_form || t->shape != Shape::Vec || t->components != 3 ||
          !usd_reader::is_floating(t->scalar))
        return wrong("3D numeric vector");
      op.value.kind = UsdXformOpValue::Kind::Vector3;
      for (int i = 0; i < 3; ++i) op.value.v[i] = val.reals()[i];
      break;
    case OpForm::Quat:
      if (!scalar_form || t->shape != Shape::Quat) return wrong("quaternion");
      op.value.kind = UsdXformOpValue::Kind::Quaternion;
      for (int i = 0; i < 4; ++i) op.value.v[i] = val.reals()[i];
      break;
    case OpForm::Matrix:
      if (!scalar_form || t->name != "matrix4d") return wrong("4x4 double matrix");
      op.value.kind = UsdXformOpValue::Kind::Matrix4;
      for (int i = 0; i < 16; ++i) op.value.v[i] = val.reals()[i];
      break;
  }
  return op;
}

UsdResult<Matrix4> compute_usd_local_transform(const UsdPrimHandle& prim) {
  auto order = read_usd_xform_op_order(prim);
  if (!order) return std::unexpected(order.error());
  if (!*order) return kIdentity4;
  const auto& e = **order;
  Matrix4 a = kIdentity4;
  for (long i = static_cast<long>(e.size()) - 1; i >= 0;) {
    const std::string& cur = e[i];
    if (i > 0) {
      const std::string& prev = e[i - 1];
      bool twins = (cur.size() == prev.size() + kInvert.size() && cur.starts_with(kInvert) &&
                    std::string_view(cur).substr(kInvert.size()) == prev) ||
                   (prev.size() == cur.size() + kInvert.size() && prev.starts_with(kInvert) &&
                    std::string_view(prev).substr(kInvert.size()) == cur);
      if (twins) {
        auto op = read_usd_xform_op(prim, cur);
        if (!op) return std::unexpected(op.error());
        i -= 2;
        continue;
      }
    }
    if (cur == kReset) break;
    auto op = read_usd_xform_op(prim, cur);
    if (!op) return std::unexpected(op.error());
    Matrix4 m = op_matrix(*op);
    if (op->inverse) {
      double det = determinant(m);
      if (std::abs(det) < 1e-12)
        return usd_error("xformOp `" + cur + "` matrix is singular and cannot be inverted");
      m = inverse(m, det);
    }
    a = multiply(a, m);
    --i;
  }
  return a;
}

UsdResult<Matrix4> usd_prim_local_transform(const UsdSceneStage& s, const std::string& path) {
  if (path == "/") return kIdentity4;
  if (auto it = s.local_transforms.find(path); it != s.local_transforms.end()) return it->second;
  auto p = usd_path_from_text(path);
  if (!p) return std::unexpected(p.error());
  auto m = compute_usd_local_transform(usd_prim_handle(s, *p));
  if (!m) return std::unexpected(m.error());
  s.local_transforms.emplace(path, *m);
  return *m;
}

// Walks up the ancestors until a cached one, a reset or a root prim, then
// multiplies back down, caching each world transform on the way.
UsdResult<Matrix4> usd_prim_world_transform(const UsdSceneStage& s, const std::string& path) {
  if (path == "/") return kIdentity4;
  std::vector<std::pair<std::string, Matrix4>> chain;  // prim, local transform
  std::optional<Matrix4> cached;                       // world transform where the walk stopped
  std::string cur = path;
  for (;;) {
    if (auto it = s.world_transforms.find(cur); it != s.world_transforms.end()) {
      cached = it->second;
      break;
    }
    auto local = usd_prim_local_transform(s, cur);
    if (!local) return std::unexpected(local.error());
    auto resets = usd_resets_xform_stack(usd_prim_handle(s, cur));
    if (!resets) return std::unexpected(resets.error());
    chain.emplace_back(cur, *local);
    auto parent = usd_reader::parent_path(cur);
    if (*resets || !parent || *parent == "/") break;
    cur = *parent;
  }
  std::size_t n = chain.size();
  Matrix4 world;
  if (cached) {
    world = *cached;
  } else {
    world = chain.back().second;
    s.world_transforms.emplace(chain.back().first, world);
    --n;
  }
  for (std::size_t i = n; i-- > 0;) {
    world = multiply(chain[i].second, world);
    s.world_transforms.emplace(chain[i].first, world);
  }
  return world;
}

UsdResult<UsdTransformParts> decompose_usd_transform(const Matrix4& m) {
  for (double v : m) {
    if (!std::isfinite(v)) return usd_error("cannot decompose non-finite USD transform");
  }
  if (std::abs(m[3]) > 1e-10 || std::abs(m[7]) > 1e-10 || std::abs(m[11]) > 1e-10 ||
      std::abs(m[15] - 1) > 1e-10)
    return usd_error("cannot decompose non-affine USD transform");
  std::array<double, 3> s{};
  std::array<std::array<double, 3>, 3> r{};
  for (int i = 0; i < 3; ++i) {
    s[i] =
        std::sqrt(m[i * 4] * m[i * 4] + m[i * 4 + 1] * m[i * 4 + 1] + m[i * 4 + 2] * m[i * 4 + 2]);
    if (s[i] <= 1e-10) return usd_error("cannot decompose singular USD transform");
    for (int j = 0; j < 3; ++j) r[i][j] = m[i * 4 + j] / s[i];
  }
  auto dot = [&](int a, int b) {
    return r[a][0] * r[b][0] + r[a][1] * r[b][1] + r[a][2] * r[b][2];
  };
  if (std::abs(dot(0, 1)) > 1e-6 || std::abs(dot(0, 2)) > 1e-6 || std::abs(dot(1, 2)) > 1e-6)
    return usd_error("cannot decompose sheared USD transform");
  double d = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
             r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
             r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  if (std::abs(d) <= 1e-10) return usd_error("cannot decompose singular USD transform");
  if (d < 0) {
    for (auto& x : r[0]) x = -x;
    s[0] = -s[0];
  }
  double t = r[0][0] + r[1][1] + r[2][2];
  double w, x, y, z;
  if (t > 0) {
    double S = 2 * std::sqrt(t + 1);
    w = S / 4, x = (r[1][2] - r[2][1]) / S, y = (r[2][0] - r[0][2]) / S,
    z = (r[0][1] - r[1][0]) / S;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    double S = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
    w = (r[1][2] - r[2][1]) / S, x = S / 4, y = (r[0][1] + r[1][0]) / S,
    z = (r[0][2] + r[2][0]) / S;
  } else if (r[1][1] > r[2][2]) {
    double S = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
    w = (r[2][0] - r[0][2]) / S, x = (r[0][1] + r[1][0]) / S, y = S / 4,
    z = (r[1][2] + r[2][1]) / S;
  } else {
    double S = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
    w = (r[0][1] - r[1][0]) / S, x = (r[0][2] + r[2][0]) / S, y = (r[1][2] + r[2][1]) / S,
    z = S / 4;
  }
  double len = std::sqrt(w * w + x * x + y * y + z * z);
  w /= len, x /= len, y /= len, z /= len;
  if (w < 0) w = -w, x = -x, y = -y, z = -z;
  UsdTransformParts out;
  out.rotation = {w, x, y, z};
  out.translation = {m[12], m[13], m[14]};
  out.scale = s;
  return out;
}

}  // namespace brevant_usd_scene

#include "brevant-usd-scene/geometry.h"

#include <limits>

#include "usd-reader/path.h"

#define USD_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(var.error());

namespace brevant_usd_scene {
namespace {

using usd_reader::Form;
using usd_reader::Scalar;
using K = UsdAttrValue::Kind;

// The default value of a token attribute on a prim; a value of another kind
// is the reader's value-kind error.
UsdRead<std::string> read_token_default(const UsdPrimHandle& prim, const char* name) {
  USD_TRY(h, usd_prim_attribute_checked(prim, name));
  auto v = prim.stage->attribute_default(h->path);
  if (!v) return std::nullopt;
  if (!v->value.is_scalar(Scalar::Token))
    return usd_error("expected token value for " + h->path + ", got " + v->value.debug());
  return v->value.texts()[0];
}

template <class F>
UsdResult<bool> walk_up(const UsdPrimHandle& prim, F visit) {
  std::string p = prim.path;
  while (p != "/") {
    USD_TRY(stop, visit(UsdPrimHandle{p, prim.stage}));
    if (*stop) return true;
    auto parent = usd_reader::parent_path(p);
    if (!parent) break;
    p = *parent;
  }
  return false;
}

}  // namespace

UsdResult<bool> is_usd_prim_invisible(const UsdPrimHandle& prim) {
  return walk_up(prim, [](const UsdPrimHandle& p) -> UsdResult<bool> {
    USD_TRY(t, read_token_default(p, "visibility"));
    return *t && **t == "invisible";
  });
}

std::optional<UsdPurpose> parse_usd_purpose(const std::string& t) {
  if (t == "default") return UsdPurpose::Default;
  if (t == "render") return UsdPurpose::Render;
  if (t == "proxy") return UsdPurpose::Proxy;
  if (t == "guide") return UsdPurpose::Guide;
  return std::nullopt;
}

UsdResult<UsdPurpose> read_usd_prim_purpose(const UsdPrimHandle& prim) {
  UsdPurpose out = UsdPurpose::Default;
  USD_TRY(found, walk_up(prim, [&](const UsdPrimHandle& p) -> UsdResult<bool> {
            USD_TRY(t, read_token_default(p, "purpose"));
            if (!*t) return false;
            out = parse_usd_purpose(**t).value_or(UsdPurpose::Default);
            return true;
          }));
  return out;
}

UsdResult<bool> read_usd_visible_flag(const UsdPrimHandle& prim) {
  USD_TRY(invisible, is_usd_prim_invisible(prim));
  if (*invisible) return false;
  USD_TRY(purpose, read_usd_prim_purpose(prim));
  return *purpose != UsdPurpose::Guide;
}

UsdResult<UsdGeomSubset> read_usd_geom_subset(const UsdPrimHandle& prim) {
  USD_TRY(et, read_usd_attr_text(usd_prim_attribute(prim, "elementType")));
  USD_TRY(fam, read_usd_attr_text(usd_prim_attribute(prim, "familyName")));
  return UsdGeomSubset{prim, et->value_or("face"), fam->value_or("")};
}

UsdResult<std::vector<std::uint64_t>> usd_face_indices_to_unsigned(
    const std::vector<std::int64_t>& v, const std::string& subset_path) {
  std::vector<std::uint64_t> out;
  out.reserve(v.size());
  for (auto i : v) {
    if (i < 0)
      return usd_error("negative GeomSubset face index " + std::to_string(i) + " on " +
                       subset_path);
    out.push_back(static_cast<std::uint64_t>(i));
  }
  return out;
}

UsdResult<std::vector<UsdMaterialSubset>> read_usd_material_subsets(const UsdSceneStage& s,
                                                                    const UsdPrimHandle& mesh) {
  std::vector<UsdMaterialSubset> out;
  for (auto& name : mesh.stage->children(mesh.path)) {
    std::string child = usd_reader::child_path(mesh.path, name);
    USD_TRY(prim, usd_prim_of_type(s, child, "GeomSubset"));
    if (!*prim) continue;
    USD_TRY(sub, read_usd_geom_subset(**prim));
    if (sub->element_type != "face" || sub->family_name != "materialBind") continue;
    USD_TRY(idx, read_usd_attr_int64_list(usd_prim_attribute(**prim, "indices")));
    USD_TRY(faces, usd_face_indices_to_unsigned(idx->value_or(std::vector<std::int64_t>{}), child));
    USD_TRY(binding, read_usd_material_binding(s, child));
    out.push_back({child, std::move(*faces), binding->value_or(UsdMaterialBinding{})});
  }
  return out;
}

std::string strip_usd_primvar_prefix(const std::string& name) {
  return name.starts_with("primvars:") ? name.substr(9) : name;
}

UsdResult<std::int64_t> read_usd_primvar_element_size(const std::optional<usd_reader::Value>& v) {
  if (!v || !v->has_value()) return 1;
  std::int64_t n = 0;
  if (v->is_scalar(Scalar::Int) || v->is_scalar(Scalar::Int64) || v->is_scalar(Scalar::UInt)) {
    n = v->ints()[0];
  } else if (v->is_scalar(Scalar::UInt64)) {
    auto u = static_cast<std::uint64_t>(v->ints()[0]);
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return usd_error("primvar elementSize " + std::to_string(u) + " is out of range");
    n = static_cast<std::int64_t>(u);
  } else {
    return usd_error("expected integer primvar elementSize, got " + v->debug());
  }
  if (n < 1) return usd_error("primvar elementSize must be positive, got " + std::to_string(n));
  return n;
}

UsdResult<std::vector<std::int32_t>> usd_primvar_indices_to_int32(
    const std::vector<std::int64_t>& v, const std::string& name) {
  std::vector<std::int32_t> out;
  out.reserve(v.size());
  for (auto i : v) {
    if (i < std::numeric_limits<std::int32_t>::min() ||
        i > std::numeric_limits<std::int32_t>::max())
      return usd_error("primvar index " + std::to_string(i) + " for " + name +
                       " is out of i32 range");
    out.push_back(static_cast<std::int32_t>(i));
  }
  return out;
}

namespace {
template <class T>
UsdResult<std::vector<T>> gather(const std::vector<T>& src, const std::vector<std::int32_t>& idx,
                                 const std::string& name) {
  std::vector<T> out;
  out.reserve(idx.size());
  for (auto i : idx) {
    if (i < 0)
      return usd_error("primvar index " + std::to_string(i) + " for " + name + " is negative");
    if (static_cast<std::size_t>(i) >= src.size())
      return usd_error("primvar index " + std::to_string(i) + " for " + name +
                       " is out of bounds for " + std::to_string(src.size()) + " values");
    out.push_back(src[static_cast<std::size_t>(i)]);
  }
  return out;
}
}  // namespace

UsdResult<UsdAttrValue> flatten_usd_indexed_primvar(const UsdAttrValue& v,
                                                    const std::vector<std::int32_t>& idx,
                                                    const std::string& name) {
  UsdAttrValue out;
  out.kind = v.kind;
  auto take = [&](auto& dst, const auto& src) -> UsdResult<void> {
    USD_TRY(r, gather(src, idx, name));
    dst = std::move(*r);
    return {};
  };
  UsdResult<void> r;
  switch (v.kind) {
    case K::IntVec:
      r = take(out.ints, v.ints);
      break;
    case K::UIntVec:
      r = take(out.uints, v.uints);
      break;
    case K::FloatVec:
      r = take(out.floats, v.floats);
      break;
    case K::DoubleVec:
      r = take(out.doubles, v.doubles);
      break;
    case K::StringVec:
    case K::TokenVec:
      r = take(out.texts, v.texts);
      break;
    case K::Vec2fVec:
      r = take(out.vec2f, v.vec2f);
      break;
    case K::Vec3fVec:
      r = take(out.vec3f, v.vec3f);
      break;
    default:
      return usd_error("cannot flatten indexed primvar " + name + " value " + v.debug());
  }
  if (!r) return std::unexpected(r.error());
  return out;
}

UsdRead<UsdPrimvar> read_usd_primvar(const UsdSceneStage& s, const UsdPrimHandle& prim,
                                     const std::string& name) {
  std::string full = name.size() >= 9 && name.starts_with("primvars:") ? name : "primvars:" + name;
  USD_TRY(h, usd_prim_attribute_checked(prim, full));
  USD_TRY(value, read_usd_attr_value(*h));
  if (!*value) return std::nullopt;
  UsdPrimvar pv;
  pv.value = std::move(**value);
  const auto& stage = *prim.stage;
  auto interp = stage.property_metadata(h->path, "interpolation");
  pv.interpolation =
      interp && (interp->is_scalar(Scalar::Token) || interp->is_scalar(Scalar::String))
          ? interp->texts()[0]
          : "constant";
  USD_TRY(es, read_usd_primvar_element_size(stage.property_metadata(h->path, "elementSize")));
  pv.element_size = *es;
  USD_TRY(ih, usd_prim_attribute_checked(prim, full + ":indices"));
  auto raw = stage.attribute_default(ih->path);
  std::string iname = full + ":indices";
  if (raw) {
    if (raw->value.is_array(Scalar::Int)) {
      std::vector<std::int32_t> v;
      for (auto i : raw->value.ints()) v.push_back(static_cast<std::int32_t>(i));
      pv.indices = std::move(v);
    } else if (raw->value.is_array(Scalar::Int64)) {
      USD_TRY(v, usd_primvar_indices_to_int32(raw->value.ints(), iname));
      pv.indices = std::move(*v);
    } else {
      return usd_error("expected int[] indices for " + iname + ", got " + raw->value.debug());
    }
  }
  if (pv.indices) {
    USD_TRY(flat, flatten_usd_indexed_primvar(pv.value, *pv.indices, full));
    pv.flattened = std::move(*flat);
  } else {
    pv.flattened = pv.value;
  }
  pv.name = strip_usd_primvar_prefix(name);
  return pv;
}

UsdResult<UsdGeomAxis> read_usd_geom_axis(const UsdAttrHandle& h) {
  USD_TRY(t, read_usd_attr_text(h));
  if (!*t) return UsdGeomAxis::Z;
  if (**t == "X") return UsdGeomAxis::X;
  if (**t == "Y") return UsdGeomAxis::Y;
  if (**t == "Z") return UsdGeomAxis::Z;
  return usd_error("invalid UsdGeom axis " + **t + " on " + usd_reader::prim_part(h.path) +
                   "; expected X, Y, or Z");
}

UsdResult<std::pair<UsdGeomShape, bool>> read_usd_mesh(const UsdSceneStage& s,
                                                       const UsdPrimHandle& prim) {
  UsdGeomShape shape;
  shape.tag = UsdGeomShape::Tag::Mesh;
  UsdMesh& m = shape.mesh;
  USD_TRY(st, read_usd_primvar(s, prim, "st"));
  if (*st && (*st)->flattened.kind == K::Vec2fVec) m.st = (*st)->flattened.vec2f;
  USD_TRY(subsets, read_usd_material_subsets(s, prim));
  m.material_subsets = std::move(*subsets);
  USD_TRY(points, read_usd_attr_vec3f_list(usd_prim_attribute(prim, "points")));
  m.points = std::move(*points);
  USD_TRY(counts, read_usd_attr_int64_list(usd_prim_attribute(prim, "faceVertexCounts")));
  m.face_vertex_counts = std::move(*counts);
  USD_TRY(indices, read_usd_attr_int64_list(usd_prim_attribute(prim, "faceVertexIndices")));
  m.face_vertex_indices = std::move(*indices);
  USD_TRY(visible, read_usd_visible_flag(prim));
  return std::pair{std::move(shape), *visible};
}

namespace {

struct ShapeRow {
  std::string_view type;
  UsdGeomShape::Tag tag;
  // attribute, default, member; an empty attribute ends the row
  struct Dim {
    std::string_view attr;
    double def;
    double UsdGeomShape::*member;
  } dims[2];
  bool has_axis;
};

constexpr ShapeRow kShapes[] = {
    {"Cube", UsdGeomShape::Tag::Cube, {{"size", 2.0, &UsdGeomShape::size}, {}}, false},
    {"Sphere", UsdGeomShape::Tag::Sphere, {{"radius", 1.0, &UsdGeomShape::radius}, {}}, false},
    {"Cylinder",
     UsdGeomShape::Tag::Cylinder,
     {{"radius", 1.0, &UsdGeomShape::radius}, {"height", 2.0, &UsdGeomShape::height}},
     true},
    {"Capsule",
     UsdGeomShape::Tag::Capsule,
     {{"radius", 0.5, &UsdGeomShape::radius}, {"height", 1.0, &UsdGeomShape::height}},
     true},
    {"Plane",
     UsdGeomShape::Tag::Plane,
     {{"width", 2.0, &UsdGeomShape::width}, {"length", 2.0, &UsdGeomShape::length}},
     true},
};

UsdResult<std::pair<UsdGeomShape, bool>> read_analytic(const ShapeRow& row,
                                                       const UsdPrimHandle& prim) {
  UsdGeomShape shape;
  shape.tag = row.tag;
  for (auto& d : row.dims) {
    if (d.attr.empty()) continue;
    USD_TRY(v, read_usd_attr_double(usd_prim_attribute(prim, std::string(d.attr))));
    shape.*d.member = v->value_or(d.def);
  }
  if (row.has_axis) {
    USD_TRY(axis, read_usd_geom_axis(usd_prim_attribute(prim, "axis")));
    shape.axis = *axis;
  }
  USD_TRY(visible, read_usd_visible_flag(prim));
  return std::pair{std::move(shape), *visible};
}

}  // namespace

UsdRead<std::pair<UsdGeomShape, bool>> read_usd_geom_shape(const UsdSceneStage& s,
                                                           const std::string& path,
                                                           const std::string& type) {
  const ShapeRow* row = nullptr;
  for (auto& r : kShapes) {
    if (r.type == type) row = &r;
  }
  if (!row && type != "Mesh") return std::nullopt;
  USD_TRY(prim, usd_prim_of_type(s, path, type));
  if (!*prim) return std::nullopt;
  if (!row) {
    USD_TRY(m, read_usd_mesh(s, **prim));
    return std::move(*m);
  }
  USD_TRY(shape, read_analytic(*row, **prim));
  return std::move(*shape);
}

UsdRead<UsdGeometry> read_usd_geometry(const UsdSceneStage& s, const std::string& path,
                                       UsdUnsupportedList& unsupported) {
  USD_TRY(type, usd_prim_type_name(s, path));
  if (!*type) return std::nullopt;
  USD_TRY(shape, read_usd_geom_shape(s, path, **type));
  if (!*shape) return std::nullopt;
  UsdGeometry g;
  g.shape = std::move((*shape)->first);
  g.visible = (*shape)->second;
  g.prim_path = path;
  USD_TRY(binding, read_usd_material_binding(s, path));
  g.material_binding = binding->value_or(UsdMaterialBinding{});
  USD_TRY(collider, read_usd_collision_api(s, path, unsupported));
  g.collider = std::move(*collider);
  return g;
}

}  // namespace brevant_usd_scene

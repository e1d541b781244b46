// Per-element checks of the body tree, assets, actuators, equality
// constraints and visual settings.

#include <cmath>
#include <filesystem>
#include <limits>

#include "brevant-scene-descriptor/reflect/debug.h"
#include "kavel-utils/text.h"
#include "mjcf-parser/checks.h"
#include "mjcf-parser/lists.h"
#include "mjcf-parser/tables/all.h"

namespace mjcf_parser {
namespace {

constexpr float kEps = std::numeric_limits<float>::epsilon();  // 1.1920929e-7

std::unexpected<MjcfError> fail(std::string message) {
  return std::unexpected(MjcfError::validation(std::move(message)));
}

std::string num(float v) {
  return kavel_utils::display_number(v);
}

// None / Some("name").
std::string debug_name(const OptText& name) {
  std::string out;
  kavel_utils::append_debug(out, name);
  return out;
}

// [1.0, -2.0, 0.5]
template <class Seq>
std::string list_form(const Seq& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < std::size(values); ++i) {
    if (i > 0) out += ", ";
    out += kavel_utils::debug_number(values[i]);
  }
  return out + "]";
}

// The shared forms of repeated checks (NaN fails both).
bool not_negative(float v) {
  return v >= 0;
}
bool finite_positive(float v) {
  return std::isfinite(v) && v > 0;
}
bool all_finite(const std::vector<float>& v) {
  for (const float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

bool target_mode(const std::optional<TrackMode>& m) {
  return m == TrackMode::TargetBody || m == TrackMode::TargetBodyCom;
}

Check validate_camera(const Camera& c) {
  if (target_mode(c.mode) && !c.target) {
    return fail("target should be set when mode is target " + c.info);
  }
  return {};
}

Check validate_nodes(const std::vector<BodyChild>& nodes) {
  for (const BodyChild& n : nodes)
    if (auto r = validate_mjcf_body_child(n); !r) return r;
  return {};
}

Check validate_body_content(const Body& b) {
  if (b.inertial)
    if (auto r = validate_mjcf_inertial(*b.inertial); !r) return r;
  if (auto r = validate_nodes(b.child_nodes); !r) return r;
  for (const Joint& j : b.joints)
    if (auto r = validate_mjcf_joint(j); !r) return r;
  return {};
}

std::expected<std::string, MjcfError> file_stem(const std::string& file) {
  const std::filesystem::path p(file);
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(MjcfError::validation("invalid file " + file));
  }
  return name.stem().string();
}

Check validate_mesh(const Mesh& m) {
  const std::string& tag = m.info;
  if (!m.name && !m.file) return fail("name or file should be set " + tag);
  const bool inline_data = m.vertex || m.texcoord || m.normal || m.face;
  if (m.file.has_value() == inline_data) {
    return fail("file or vertex datas, only one should be set " + tag);
  }
  if (!m.vertex) {
    // Faces, normals or texture coordinates without vertices describe nothing.
    if (inline_data) return fail("Vertex length:0 should be at least 4 " + tag);
    return {};
  }
  auto vertex = parse_mjcf_float_list(*m.vertex);
  if (!vertex) return std::unexpected(vertex.error());
  const std::size_t v = vertex->size();
  if (v % 3 != 0)
    return fail(" Vertex length:" + std::to_string(v) + " should be multiple of 3 " + tag);
  const std::size_t n = v / 3;
  if (n < 4) return fail("Vertex length:" + std::to_string(n) + " should be at least 4 " + tag);
  if (!all_finite(*vertex)) return fail("vertex values should be finite " + tag);
  if (m.texcoord) {
    auto t = parse_mjcf_float_list(*m.texcoord);
    if (!t) return std::unexpected(t.error());
    if (t->size() != 2 * n) {
      return fail("Texcoord length:" + std::to_string(t->size()) +
                  " should be multiple of 6*nvertex:" + std::to_string(n) + " " + tag);
    }
    for (const float x : *t)
      if (!(x >= 0 && x <= 1)) return fail("texcoord value should in [0,1]  " + tag);
  }
  if (m.normal) {
    auto nr = parse_mjcf_float_list(*m.normal);
    if (!nr) return std::unexpected(nr.error());
    if (nr->size() != v) {
      return fail("Normal length:" + std::to_string(nr->size()) +
                  " is not equal to vertex length:" + std::to_string(v) + " " + tag);
    }
    if (!all_finite(*nr)) return fail("normal values should be finite " + tag);
  }
  if (m.face) {
    auto f = parse_mjcf_uint_list(*m.face);
    if (!f) return std::unexpected(f.error());
    if (f->size() % 3 != 0) {
      return fail("Face length:" + std::to_string(f->size()) + " should be multiple of 3 " + tag);
    }
    for (const std::uint32_t i : *f) {
      if (i >= n) {
        return fail("Face index should be less than nvertex:" + std::to_string(n) + " " + tag);
      }
    }
  }
  return {};
}

Check validate_texture(const Texture& t) {
  if (t.file) return {};
  auto name = mjcf_texture_asset_name(t);
  if (!name) return std::unexpected(name.error());
  if (name->empty() && t.type_ != TextureType::Skybox) {
    return fail("name or file should be set (except for skybox), " + t.info);
  }
  if (!t.builtin || *t.builtin == Builtin::None) {
    return fail("file should be set when builtin is none, " + t.info);
  }
  const bool cube = t.type_ == TextureType::Cube || t.type_ == TextureType::Skybox;
  const bool ok = t.width && *t.width > 0 && (cube || (t.height && *t.height > 0));
  if (!ok) {
    return fail(std::string(*t.builtin == Builtin::Dynamic
                                ? "dynamic texture requires positive width and height"
                                : "invalid width or height for builtin texture") +
                ", " + t.info);
  }
  return {};
}

Check validate_hfield(const HField& h) {
  if (h.file) return {};
  auto name = mjcf_hfield_asset_name(h);
  if (!name) return std::unexpected(name.error());
  if (name->empty()) return fail("name or file should be set, " + h.info);
  if (!h.nrow || !h.ncol || !h.elevation) {
    return fail("hfield without file needs nrow, ncol and elevation, " + h.info);
  }
  const std::uint64_t product = std::uint64_t{*h.nrow} * *h.ncol;
  if (h.elevation->size() != product) {
    return fail("elevation size:" + std::to_string(h.elevation->size()) +
                " should match num of col*row:" + std::to_string(product) + ", " + h.info);
  }
  return {};
}

Check validate_material(const Material& m) {
  const std::pair<const OptF32*, const char*> unit[] = {
      {&m.reflectance, "reflectance"}, {&m.metallic, "metallic"}, {&m.roughness, "roughness"}};
  for (const auto& [value, what] : unit) {
    if (*value && !(**value >= 0 && **value <= 1)) {
      return fail(std::string(what) + " should be between 0 and 1: " + num(**value) + " " + m.info);
    }
  }
  if (m.emissionintensity && !not_negative(*m.emissionintensity)) {
    return fail("emission intensity should be greater than or equal 0: " +
                num(*m.emissionintensity) + " " + m.info);
  }
  if (m.emission && m.emission->size() != 1 && m.emission->size() != 4) {
    return fail("emission should hold one or four numbers, found " +
                std::to_string(m.emission->size()) + " " + m.info);
  }
  if (m.emission && m.emission->size() == 1 && !not_negative(m.emission->front())) {
    return fail("emission should be greater than or equal 0: " + num(m.emission->front()) + " " +
                m.info);
  }
  if (m.texture && !m.layers.empty()) {
    return fail("Material " + m.name.value_or("") + " cannot have both texture and layer " +
                m.info);
  }
  return {};
}

Check validate_gsplat_asset(const GaussianCloud& g) {
  if (g.name.empty()) return fail("gsplat asset must have a non-empty 'name' attribute " + g.info);
  if (g.file.empty()) return fail("gsplat asset must have a non-empty 'file' attribute " + g.info);
  const std::string last = std::filesystem::path(g.file).filename().string();
  const std::size_t dot = last.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? "" : last.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != "ply" && ext != "gcloud") {
    return fail("gsplat asset file must use .ply or .gcloud extension " + g.info);
  }
  return {};
}

// Site form or body form; the three messages of connect and weld.
std::unexpected<MjcfError> clash(const std::string& tag) {
  return fail("can't define body/anchor and site1/site2 at the same time. " + tag);
}
std::unexpected<MjcfError> same_body(const std::string& body1, const OptText& name,
                                     const std::string& tag) {
  return fail("Equality constraint cannot connect the same body: " + body1 +
              " in EqualityConnect:\n            " + debug_name(name) + " " + tag);
}

Check validate_visual_color(std::string_view name, const Vec4& c, const std::string& tag) {
  for (const float x : c) {
    if (!(x >= 0 && x <= 1)) {
      return fail("visual rgba " + std::string(name) + " should be in [0, 1] " + tag);
    }
  }
  return {};
}

}  // namespace

std::expected<std::string, MjcfError> mjcf_mesh_asset_name(const Mesh& m) {
  if (m.name) return *m.name;
  if (m.file) return file_stem(*m.file);
  return std::string();
}
std::expected<std::string, MjcfError> mjcf_texture_asset_name(const Texture& t) {
  if (t.name) return *t.name;
  if (t.file) return file_stem(*t.file);
  return std::string();
}
std::expected<std::string, MjcfError> mjcf_hfield_asset_name(const HField& h) {
  if (h.name) return *h.name;
  if (h.file) return file_stem(*h.file);
  return std::string();
}

Check validate_mjcf_worldbody(const Body& w) {
  const std::pair<bool, const char*> banned[] = {{w.child_class.has_value(), "child_class"},
                                                 {!w.joints.empty(), "joints"},
                                                 {w.pos.has_value(), "pos"},
                                                 {w.quat.has_value(), "quat"},
                                                 {w.euler.has_value(), "euler"},
                                                 {w.axis_angle.has_value(), "axis_angle"},
                                                 {w.inertial.has_value(), "inertial"},
                                                 {w.free_joint.has_value(), "free_joint"}};
  for (const auto& [present, what] : banned)
    if (present) return fail(std::string("WorldBody should not have ") + what);
  return validate_body_content(w);
}

Check validate_mjcf_body_child(const BodyChild& node) {
  return std::visit(
      [](const auto& item) -> Check {
        const auto& v = item.value;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Body>) {
          return validate_body_content(v);
        } else if constexpr (std::is_same_v<V, Replicate>) {
          if (v.count == 0) return fail("Replicate count must be greater than 0 " + v.info);
          return validate_nodes(v.child_nodes);
        } else if constexpr (std::is_same_v<V, Frame>) {
          return validate_nodes(v.nodes);
        } else if constexpr (std::is_same_v<V, Geom>) {
          return validate_mjcf_geom(v);
        } else if constexpr (std::is_same_v<V, Site>) {
          return validate_mjcf_site(v);
        } else if constexpr (std::is_same_v<V, GaussianSplat>) {
          return validate_mjcf_gsplat(v);
        } else if constexpr (std::is_same_v<V, Light>) {
          return validate_mjcf_light(v);
        } else if constexpr (std::is_same_v<V, Camera>) {
          return validate_camera(v);
        } else {
          if (v.model.empty()) {
            return fail("attach element must have a non-empty 'model' attribute " + v.info);
          }
          return {};
        }
      },
      node.value);
}

Check validate_mjcf_inertial(const Inertia& in) {
  if (!not_negative(in.mass)) return fail("mass should not be negative " + in.info);
  if (in.diag_inertia) {
    for (const float x : *in.diag_inertia) {
      if (x < 0) {
        return std::unexpected(MjcfError{
            MjcfError::Kind::InvalidAttributeValue,
            "negative inertia is not allowed: " + list_form(*in.diag_inertia) + " " + in.info,
            "inertia", "diag_inertia"});
      }
    }
    return {};
  }
  if (!in.full_inertia) {
    return std::unexpected(MjcfError{
        MjcfError::Kind::MissingAttribute,
        "either diag_inertia or full_inertia must be specified for inertia element " + in.info,
        {},
        {}});
  }
  return {};
}

Check validate_mjcf_joint(const Joint& j) {
  const std::string who = debug_name(j.name) + " " + j.info;
  if (j.range) {
    const auto [lo, hi] = *j.range;
    if (!(lo < hi)) {
      return fail("The first range parameter should be less than the second parameter for joint: " +
                  who);
    }
    if (j.type_ == JointType::Ball && lo != 0) {
      return fail("The first range parameter should be set to 0 for ball joints: " + who);
    }
  }
  if (j.actuatorfrcrange && !((*j.actuatorfrcrange)[1] > (*j.actuatorfrcrange)[0])) {
    return fail(
        "The first actuatorfrcrange parameter should be less than the second parameter for "
        "joint: " +
        who);
  }
  if (j.axis && (!j.type_ || j.type_ == JointType::Slide || j.type_ == JointType::Hinge)) {
    const auto& a = *j.axis;
    if (!(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] > kEps)) {
      return fail("axis too small in joint: " + who);
    }
  }
  if (j.springdamper && !((*j.springdamper)[0] > 0 && (*j.springdamper)[1] > 0)) {
    return fail("The values of springdamper should be positive " + j.info);
  }
  return {};
}

Check validate_mjcf_geom(const Geom& g) {
  const std::string& tag = g.info;
  const std::uint8_t condim = g.condim.value_or(3);
  if (condim != 1 && condim != 3 && condim != 4 && condim != 6) {
    return fail("condim must be 1, 3, 4 or 6 " + tag);
  }
  if (g.size && g.size->size() > 3) return fail("size length should <=3 " + tag);
  if (g.mesh && g.mesh->empty()) return fail("mesh should not be empty " + tag);
  const auto type = g.type_;
  if (!g.hfield) {
    if (type == GeomType::HField) return fail("hfield geom should define hfield " + tag);
    if (type == GeomType::Mesh && !g.mesh) return fail("mesh geom should define mesh " + tag);
  } else {
    if (g.hfield->empty()) return fail("hfield should not be empty " + tag);
    if (type != GeomType::HField && type != GeomType::Mesh) {
      return fail("hfield should only be set on hfield geoms " + tag);
    }
    if (type == GeomType::Mesh && !g.mesh) return fail("mesh geom should define mesh " + tag);
  }
  if (g.fromto) {
    if (type != GeomType::Capsule && type != GeomType::Cylinder && type != GeomType::Box &&
        type != GeomType::Ellipsoid) {
      return fail("fromto requires capsule, cylinder, box or ellipsoid geom " + tag);
    }
    if (g.mesh) return fail("fromto cannot be used with mesh geoms " + tag);
    const auto& f = *g.fromto;
    const float dx = f[3] - f[0], dy = f[4] - f[1], dz = f[5] - f[2];
    if (!(dx * dx + dy * dy + dz * dz > kEps)) {
      return fail("fromto points should not be identical " + tag);
    }
  }
  if (g.mass && !not_negative(*g.mass)) return fail("mass should not be negative " + tag);
  if (g.density && !not_negative(*g.density)) return fail("density should not be negative " + tag);
  if (g.mesh) return {};
  const auto [s0, s1, s2] = mjcf_geom_size3(g);
  const bool ft = g.fromto.has_value();
  switch (type.value_or(GeomType::Sphere)) {
    case GeomType::Sphere:
      if (!(s0 > 0)) return fail("Sphere size must be positive " + tag);
      break;
    case GeomType::Capsule:
    case GeomType::Cylinder:
      if (!((s0 > 0 && s1 > 0) || (ft && s0 > 0))) {
        return fail(std::string(type == GeomType::Capsule ? "Capsule" : "Cylinder") +
                    " size must be positive " + tag);
      }
      break;
    case GeomType::Box:
    case GeomType::Ellipsoid:
      if (!((s0 > 0 && s1 > 0 && s2 > 0) || (ft && s0 > 0))) {
        return fail(std::string(type == GeomType::Box ? "Box" : "Ellipsoid") +
                    " size must be positive " + tag);
      }
      break;
    case GeomType::Sdf:
      return fail("SDF geom must have a mesh attribute " + tag);
    default:
      break;
  }
  return {};
}

Check validate_mjcf_site(const Site& s) {
  if (s.size && s.size->size() > 3) return fail("size length should <=3 " + s.info);
  return {};
}

Check validate_mjcf_light(const Light& l) {
  if (l.dir) {
    const auto& d = *l.dir;
    if (std::fabs(d[0]) < kEps && std::fabs(d[1]) < kEps && std::fabs(d[2]) < kEps) {
      return std::unexpected(
          MjcfError{MjcfError::Kind::InvalidAttributeValue, list_form(d), "light", "dir"});
    }
  }
  if (target_mode(l.mode) && !l.target) {
    std::string form;
    brevant_scene_descriptor::reflect::debug_value(form, l);
    return fail("target should be set when mode is target " + form);
  }
  const std::pair<const OptF32*, const char*> nonneg[] = {{&l.range, "range"},
                                                          {&l.bulbradius, "bulbradius"},
                                                          {&l.intensity, "intensity"},
                                                          {&l.cutoff, "cutoff"},
                                                          {&l.innerangle, "innerangle"}};
  for (const auto& [value, what] : nonneg) {
    if (*value && !not_negative(**value)) {
      return fail(std::string(what) + " should not be negative " + l.info);
    }
  }
  if (l.attenuation) {
    for (const float x : *l.attenuation) {
      if (!not_negative(x)) return fail("attenuation should not contain negative values " + l.info);
    }
  }
  if (l.nearz && !(*l.nearz > 0)) return fail("nearz should be positive " + l.info);
  return {};
}

Check validate_mjcf_gsplat(const GaussianSplat& g) {
  if (g.asset.empty())
    return fail("gsplat element must have a non-empty 'asset' attribute " + g.info);
  if (g.opacity && !(std::isfinite(*g.opacity) && *g.opacity >= 0 && *g.opacity <= 1)) {
    return fail("gsplat opacity must be finite and in [0, 1] " + g.info);
  }
  if (g.splat_scale && !finite_positive(*g.splat_scale)) {
    return fail("gsplat splatscale must be finite and positive " + g.info);
  }
  if (g.scale) {
    for (const float x : *g.scale)
      if (!finite_positive(x))
        return fail("gsplat scale must contain finite positive values " + g.info);
  }
  if (g.group && *g.group >= 8) return fail("gsplat group must be smaller than 8 " + g.info);
  return {};
}

Check validate_mjcf_asset(const Asset& a) {
  for (const Material& m : a.materials)
    if (auto r = validate_material(m); !r) return r;
  for (const Mesh& m : a.meshes)
    if (auto r = validate_mesh(m); !r) return r;
  for (const Texture& t : a.textures)
    if (auto r = validate_texture(t); !r) return r;
  for (const HField& h : a.hfields)
    if (auto r = validate_hfield(h); !r) return r;
  for (const GaussianCloud& g : a.gaussian_clouds)
    if (auto r = validate_gsplat_asset(g); !r) return r;
  for (const LidarAsset& l : a.lidars)
    if (auto r = validate_mjcf_lidar_asset(l); !r) return r;
  return {};
}

Check validate_mjcf_actuator_item(const ActuatorItem& item) {
  return std::visit(
      [](const auto& it) -> Check {
        const auto& v = it.value;
        using V = std::decay_t<decltype(v)>;
        const std::string who = debug_name(v.name);
        if (v.gear && v.gear->size() >= 7) {
          return fail("Actuator " + who + "'s gear has too much data " + v.info);
        }
        if constexpr (std::is_same_v<V, Position>) {
          if (v.ctrlrange && v.inheritrange) {
            return fail("Actuator " + who + " has both ctrlrange and inheritrange " + v.info);
          }
          if (v.kv && v.dampratio) {
            return fail("Actuator " + who +
                        " has both kv and dampratio, which are mutually exclusive " + v.info);
          }
        } else if constexpr (std::is_same_v<V, Adhesion>) {
          if (!v.body)
            return fail("Adhesion Actuator " + who + " should have target body name " + v.info);
        }
        return {};
      },
      item.value);
}

Check validate_mjcf_connect(const EqualityConnect& c) {
  const std::string missing = "either site1/site2 or body1/anchor must be defined. " + c.info;
  if (c.site1) {
    if (c.body1 || c.body2 || c.anchor) return clash(c.info);
    if (!c.site2) return fail(missing);
    return {};
  }
  if (!c.body1 && !c.body2) {
    if (c.site2 && c.anchor) return clash(c.info);
    return fail(missing);
  }
  if (c.site2) return clash(c.info);
  if (!c.body1) return fail(missing);
  if (c.body2 && *c.body2 == *c.body1) return same_body(*c.body1, c.name, c.info);
  if (!c.anchor) return fail(missing);
  return {};
}

Check validate_mjcf_weld(const EqualityWeld& w) {
  const std::string missing =
      "either site1/site2 or body1 and optional (body2, anchor, relpose) must be defined. " +
      w.info;
  if (w.body1) {
    if (w.site1 || w.site2) return clash(w.info);
    if (w.body2 && *w.body2 == *w.body1) return same_body(*w.body1, w.name, w.info);
    return {};
  }
  if (w.body2 || w.anchor) {
    if (w.site1 || w.site2) return clash(w.info);
    return fail(missing);
  }
  if (w.relpose) {
    if (w.site1 || w.site2) return clash(w.info);
    return fail(missing);
  }
  if (w.site1 && w.site2) return {};
  return fail(missing);
}

Check validate_mjcf_visual(const Visual& v) {
  if (!(v.global.fovy > 0)) return fail("visual global fovy should be positive " + v.global.info);
  if (v.global.fovy >= 180 && !v.global.orthographic) {
    return fail("perspective visual global fovy should be less than 180 " + v.global.info);
  }
  if (v.quality.shadowsize == 0u) {
    return fail("visual quality shadowsize should be positive " + v.quality.info);
  }
  if (v.quality.pointshadowsize == 0u) {
    return fail("visual quality pointshadowsize should be positive " + v.quality.info);
  }
  if (!(v.map.z_near > 0)) return fail("visual map znear should be positive " + v.map.info);
  if (!(v.map.z_far > v.map.z_near)) {
    return fail("visual map zfar should be greater than znear " + v.map.info);
  }
  const VisualColor& c = v.rgba;
  if (auto r = validate_visual_color("fog", c.fog, c.info); !r) return r;
  if (c.haze)
    if (auto r = validate_visual_color("haze", *c.haze, c.info); !r) return r;
  if (auto r = validate_visual_color("joint", c.joint, c.info); !r) return r;
  if (auto r = validate_visual_color("bv", c.bv, c.info); !r) return r;
  return validate_visual_color("contactforce", c.contact_force, c.info);
}

}  // namespace mjcf_parser

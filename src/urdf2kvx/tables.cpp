// The URDF records as tables of the shared XML element reader: one row per
// key, the number and vector codecs of URDF, the joint kinds and the
// <geometry> choice.

#include <tuple>

#include "mjcf-parser/codec.h"
#include "urdf2kvx/numbers.h"
#include "urdf2kvx/read.h"
#include "urdf2kvx/records.h"

#define URDF_RECORD(T, ...)                                     \
  template <>                                                   \
  struct mjcf_parser::Table<urdf::T> {                          \
    static constexpr std::string_view name = #T;                \
    static constexpr bool newtype = false;                      \
    template <class Self = urdf::T>                             \
    static constexpr auto rows() {                              \
      return std::make_tuple(MJ("$where", where), __VA_ARGS__); \
    }                                                           \
  };                                                            \
  template <>                                                   \
  struct brevant_scene_descriptor::reflect::Record<urdf::T> {   \
    static constexpr std::string_view name = #T;                \
    static constexpr std::string_view expected = "struct " #T;  \
  }

URDF_RECORD(Pose, MJ("@xyz", xyz), MJ("@rpy", rpy));
URDF_RECORD(Mass, MJ_REQ("@value", value));
URDF_RECORD(Inertia, MJ_REQ("@ixx", ixx), MJ_REQ("@ixy", ixy), MJ_REQ("@ixz", ixz),
            MJ_REQ("@iyy", iyy), MJ_REQ("@iyz", iyz), MJ_REQ("@izz", izz));
URDF_RECORD(Inertial, MJ("origin", origin), MJ_REQ("mass", mass), MJ_REQ("inertia", inertia));
URDF_RECORD(Box, MJ_REQ("@size", size));
URDF_RECORD(Cylinder, MJ_REQ("@radius", radius), MJ_REQ("@length", length));
URDF_RECORD(Capsule, MJ_REQ("@radius", radius), MJ_REQ("@length", length));
URDF_RECORD(Sphere, MJ_REQ("@radius", radius));
URDF_RECORD(Mesh, MJ_REQ("@filename", filename), MJ("@scale", scale));
URDF_RECORD(Color, MJ_REQ("@rgba", rgba));
URDF_RECORD(Texture, MJ_REQ("@filename", filename));
URDF_RECORD(Material, MJ_REQ("@name", name), MJ("color", color), MJ("texture", texture));
URDF_RECORD(Visual, MJ("@name", name), MJ("origin", origin), MJ_REQ("geometry", geometry),
            MJ("material", material));
URDF_RECORD(Collision, MJ("@name", name), MJ("origin", origin), MJ_REQ("geometry", geometry));
URDF_RECORD(Link, MJ_REQ("@name", name), MJ("inertial", inertial), MJ("visual", visual),
            MJ("collision", collision));
URDF_RECORD(LinkName, MJ_REQ("@link", link));
URDF_RECORD(Axis, MJ_REQ("@xyz", xyz));
URDF_RECORD(JointLimit, MJ("@lower", lower), MJ("@upper", upper), MJ("@effort", effort),
            MJ_REQ("@velocity", velocity));
URDF_RECORD(Calibration, MJ("@rising", rising), MJ("@falling", falling));
URDF_RECORD(Dynamics, MJ("@damping", damping), MJ("@friction", friction));
URDF_RECORD(Mimic, MJ_REQ("@joint", joint), MJ("@multiplier", multiplier), MJ("@offset", offset));
URDF_RECORD(SafetyController, MJ("@soft_lower_limit", soft_lower_limit),
            MJ("@soft_upper_limit", soft_upper_limit), MJ("@k_position", k_position),
            MJ_REQ("@k_velocity", k_velocity));
URDF_RECORD(Joint, MJ_REQ("@name", name), MJ_REQ("@type", type), MJ("origin", origin),
            MJ_REQ("parent", parent), MJ_REQ("child", child), MJ("axis", axis), MJ("limit", limit),
            MJ("calibration", calibration), MJ("dynamics", dynamics), MJ("mimic", mimic),
            MJ("safety_controller", safety_controller));
URDF_RECORD(TransmissionJoint, MJ("@name", name), MJ("role", role),
            MJ("hardwareInterface", hardwareInterface));
URDF_RECORD(TransmissionActuator, MJ("@name", name), MJ("role", role),
            MJ("hardwareInterface", hardwareInterface),
            MJ("mechanicalReduction", mechanicalReduction));
URDF_RECORD(Transmission, MJ("@name", name), MJ("type", type), MJ("joint", joint),
            MJ("actuator", actuator));
URDF_RECORD(Robot, MJ("@name", name), MJ("link", link), MJ("joint", joint),
            MJ("material", material), MJ("transmission", transmission));

template <>
struct brevant_scene_descriptor::reflect::Enum<urdf::JointType> {
  static constexpr std::string_view name = "JointType";
  static constexpr auto variants = std::to_array<VariantDef>({
      {"revolute", Payload::Unit, "Revolute"},
      {"continuous", Payload::Unit, "Continuous"},
      {"prismatic", Payload::Unit, "Prismatic"},
      {"fixed", Payload::Unit, "Fixed"},
      {"floating", Payload::Unit, "Floating"},
      {"planar", Payload::Unit, "Planar"},
      {"spherical", Payload::Unit, "Spherical"},
  });
};

namespace urdf {
namespace {

using mjcf_parser::Codec;
using mjcf_parser::CodecKind;
using mjcf_parser::MjcfPathContext;

void parse_f64(MjcfPathContext& c, std::string_view text, void* out) {
  auto v = parse_scalar_text(text);
  if (!v) c.fail(std::move(v.error()));
  static_cast<F64*>(out)->value = *v;
}

template <std::size_t N>
void parse_vec(MjcfPathContext& c, std::string_view text, void* out) {
  auto v = parse_vector_text(text, N);
  if (!v) c.fail(std::move(v.error()));
  for (std::size_t i = 0; i < N; ++i) static_cast<VecN<N>*>(out)->v[i] = (*v)[i];
}

constexpr std::array<std::string_view, 5> kShapes{"box", "cylinder", "capsule", "sphere", "mesh"};

bool is_text(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

pugi::xml_node next_event(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element && !is_text(n)) n = n.next_sibling();
  return n;
}

template <std::size_t I>
void read_shape(MjcfPathContext& c, pugi::xml_node node, Geometry& g) {
  auto& shape = g.value.template emplace<I>();
  c.read_record(mjcf_parser::record_desc<std::decay_t<decltype(shape)>>(), node, &shape);
}

// <geometry>: exactly one shape element, chosen by its name; the
// <geometry> element's own attributes are not read.
void read_geometry(MjcfPathContext& c, pugi::xml_node node, void* out) {
  auto& g = *static_cast<Geometry*>(out);
  const pugi::xml_node first = next_event(node.first_child());
  if (!first) c.fail_bare("Expected start of element but got end of element");
  const std::string_view tag = is_text(first) ? std::string_view("#text") : first.name();
  std::size_t i = 0;
  while (i < kShapes.size() && kShapes[i] != tag) ++i;
  if (i == kShapes.size()) c.fail(mjcf_parser::unknown_variant_text(tag, kShapes));
  auto g2 = c.push_variant(kShapes[i]);
  switch (i) {
    case 0:
      read_shape<0>(c, first, g);
      break;
    case 1:
      read_shape<1>(c, first, g);
      break;
    case 2:
      read_shape<2>(c, first, g);
      break;
    case 3:
      read_shape<3>(c, first, g);
      break;
    default:
      read_shape<4>(c, first, g);
      break;
  }
  if (const pugi::xml_node more = next_event(first.next_sibling())) {
    c.fail_bare(std::string("Expected end of element but got ") +
                (is_text(more) ? std::string("text") : mjcf_parser::element_event_text(c, more)));
  }
}

}  // namespace
}  // namespace urdf

namespace mjcf_parser::detail {

template <>
struct CodecOf<urdf::F64> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Scalar, .expected = "f64", .parse = &urdf::parse_f64};
  }
};
template <>
struct CodecOf<urdf::Vec3> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Scalar, .expected = "a vector", .parse = &urdf::parse_vec<3>};
  }
};
template <>
struct CodecOf<urdf::Vec4> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Scalar, .expected = "a vector", .parse = &urdf::parse_vec<4>};
  }
};
template <>
struct CodecOf<urdf::Geometry> {
  static constexpr Codec make() {
    return {.kind = CodecKind::Choice,
            .expected = "enum Geometry",
            .choose = &urdf::read_geometry,
            .names = urdf::kShapes};
  }
};

}  // namespace mjcf_parser::detail

namespace urdf {

std::string_view urdf_joint_type_name(JointType t) {
  return brevant_scene_descriptor::reflect::Enum<JointType>::variants[static_cast<std::size_t>(t)]
      .debug_name;
}

const mjcf_parser::RecordDesc& robot_desc() {
  return mjcf_parser::record_desc<Robot>();
}

}  // namespace urdf

#include "kavelune-hl/compile/validate.h"

#include <cctype>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "brevant-scene-descriptor/reflect/traits.h"
#include "kavel-utils/text.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/compile/plugins.h"

namespace kavelune_hl {

namespace bsd = brevant_scene_descriptor;
namespace rf = brevant_scene_descriptor::reflect;

namespace {

std::string dq(std::string_view s) {
  std::string out;
  kavel_utils::append_debug_str(out, s);
  return out;
}

// The nearest enclosing record that carries a name: its kind ("joint" for a
// Joint, "geometry" for a Geometry) and its name.
struct Named {
  std::string kind;
  std::string name;
};

std::string kind_of(std::string_view record_name) {
  std::string out;
  for (std::size_t i = 0; i < record_name.size(); ++i) {
    const char c = record_name[i];
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (i > 0) out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// One walk over the field tables finds every Impedance, wherever a record
// holds one; no list of places to keep up to date.
struct ImpedanceWalk {
  std::string path;
  std::optional<Named> named;
  std::optional<CompileError> error;
  int in_payload = 0;  // inside an enumeration's payload the path stays put

  template <class T>
  void value(const T& v) {
    if (error) return;
    if constexpr (std::is_same_v<T, bsd::Impedance>) {
      check(v);
    } else if constexpr (rf::is_optional<T>::value) {
      if (v) value(*v);
    } else if constexpr (rf::is_vector<T>::value) {
      const std::size_t len = path.size();
      for (std::size_t i = 0; i < v.size() && !error; ++i) {
        path += fmt::format("[{}]", i);
        value(v[i]);
        path.resize(len);
      }
    } else if constexpr (rf::is_string_map<T>::value) {
      const std::size_t len = path.size();
      for (const auto& [k, e] : v) {
        if (error) break;
        path += '[';
        kavel_utils::append_debug_str(path, k);
        path += ']';
        value(e);
        path.resize(len);
      }
    } else if constexpr (rf::IsVariantEnum<T>) {
      // The payload is the value at this place: the path stays.
      std::visit([&](const auto& alt) { payload(alt); }, v.value);
    } else if constexpr (rf::IsRecord<T>) {
      record(v);
    }
  }

  template <class A>
  void payload(const A& alt) {
    ++in_payload;
    payload_fields(alt);
    --in_payload;
  }

  template <class A>
  void payload_fields(const A& alt) {
    if constexpr (rf::IsRecord<A>) {
      std::apply([&](const auto&... f) { (value(alt.*(f.member)), ...); }, rf::Record<A>::fields());
    } else if constexpr (requires { alt.value; }) {
      value(alt.value);
    }
  }

  template <class R>
  void record(const R& r) {
    std::optional<Named> outer = named;
    if constexpr (requires { r.name; }) {
      using N = std::decay_t<decltype(r.name)>;
      if constexpr (std::is_same_v<N, std::optional<std::string>>) {
        named = Named{kind_of(rf::Record<R>::name), r.name ? *r.name : "<unnamed>"};
      } else if constexpr (std::is_same_v<N, std::string>) {
        named = Named{kind_of(rf::Record<R>::name), r.name};
      }
    }
    std::apply([&](const auto&... f) { (field(f.name, f.rule, r.*(f.member)), ...); },
               rf::Record<R>::fields());
    named = std::move(outer);
  }

  template <class T>
  void field(std::string_view name, rf::Rule rule, const T& v) {
    if (error || rule == rf::Rule::Printed) return;
    const std::size_t len = path.size();
    if (in_payload == 0) {
      if (!path.empty()) path += '.';
      path += name;
    }
    value(v);
    path.resize(len);
  }

  void check(const bsd::Impedance& i) {
    auto r = bsd::Impedance::validated(i.d0, i.dmax, i.width, i.middle, i.power);
    if (r) return;
    std::string text = "Invalid impedance at " + path;
    if (named) text += fmt::format(" ({} {})", named->kind, dq(named->name));
    error = CompileError::scene(text + ": " + r.error());
  }
};

template <class F>
void for_each_link(const bsd::Link& link, std::string path, const F& f) {
  f(link, path);
  for (std::size_t i = 0; i < link.children.size(); ++i) {
    for_each_link(link.children[i], fmt::format("{}.children[{}]", path, i), f);
  }
}

}  // namespace

std::expected<void, CompileError> validate_impedances(const bsd::World& world) {
  ImpedanceWalk walk;
  walk.value(world);
  if (walk.error) return std::unexpected(std::move(*walk.error));
  return {};
}

std::expected<void, CompileError> validate_timestep(const bsd::SimulateOption& options) {
  const float h = options.timestep;
  if (std::isfinite(h) && h > 0) return {};
  return std::unexpected(CompileError::scene(
      fmt::format("Invalid timestep at simulate_option.timestep: {} (must be finite and above 0)",
                  kavel_utils::display_number(h))));
}

std::expected<void, CompileError> validate_joint_axes(const bsd::World& world) {
  std::optional<CompileError> error;
  for (std::size_t b = 0; b < world.hierarchy.bodies.size() && !error; ++b) {
    for_each_link(world.hierarchy.bodies[b].link, fmt::format("hierarchy.bodies[{}].link", b),
                  [&](const bsd::Link& link, const std::string& path) {
                    for (std::size_t j = 0; j < link.joints.size() && !error; ++j) {
                      const bsd::Joint& joint = link.joints[j];
                      if (joint.type_ == bsd::JointType::Ball) continue;
                      const auto& a = joint.axis;
                      const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
                      if (std::isfinite(n) && n > 0) continue;
                      error = CompileError::scene(fmt::format(
                          "Invalid joint axis at {}.joints[{}].axis (joint {}): the axis has "
                          "no direction",
                          path, j, dq(joint.name ? *joint.name : "<unnamed>")));
                    }
                  });
  }
  if (error) return std::unexpected(std::move(*error));
  return {};
}

std::expected<void, std::string> check_inline_hfield(const bsd::HFieldSource& source) {
  const auto* buffer = std::get_if<bsd::HFieldSourceType::Buffer>(&source.source_type.value);
  // A file brings its own row and column counts (checked where it is
  // decoded); the record's counts describe inline samples only.
  if (buffer != nullptr && (source.ncol < 2 || source.nrow < 2)) {
    return std::unexpected(
        fmt::format("ncol and nrow must be at least 2, got {} x {}", source.ncol, source.nrow));
  }
  for (float s : source.size) {
    if (!(std::isfinite(s) && s > 0)) {
      return std::unexpected(fmt::format("size must be positive, got [{}, {}]",
                                         kavel_utils::display_number(source.size[0]),
                                         kavel_utils::display_number(source.size[1])));
    }
  }
  if (buffer == nullptr) return {};
  // ncol x nrow without wrapping: both are below 2^32 when the product fits.
  const std::uint64_t want = (source.ncol > 0xffffffffull || source.nrow > 0xffffffffull)
                                 ? ~0ull
                                 : source.ncol * source.nrow;
  if (buffer->hfield.size() != want) {
    return std::unexpected(fmt::format("expected {} x {} = {} samples, got {}", source.ncol,
                                       source.nrow, source.ncol * source.nrow,
                                       buffer->hfield.size()));
  }
  for (std::size_t i = 0; i < buffer->hfield.size(); ++i) {
    if (!std::isfinite(buffer->hfield[i])) {
      return std::unexpected(fmt::format("sample {} is not finite", i));
    }
  }
  return {};
}

std::expected<void, CompileError> validate_inline_hfields(const bsd::AssetSpecs& assets) {
  for (const auto& [name, source] : assets.hfields) {
    if (auto r = check_inline_hfield(source); !r) {
      return std::unexpected(CompileError::scene(
          fmt::format("Invalid height field at assets.hfields[{}] (hfield {}): {}", dq(name),
                      dq(name), r.error())));
    }
  }
  return {};
}

std::expected<void, CompileError> validate_keyframes(const kavelune_core::AnySet& model,
                                                     std::size_t num_ctrl) {
  const auto* keys = model.try_get<KeyFrames>();
  if (keys == nullptr) return {};
  const auto& scene = model.get<kavelune_core::model::LowPhyScene>();
  const std::size_t nq = scene.num_dof_pos;
  const std::size_t nv = scene.num_dof_vel;
  for (std::size_t i = 0; i < keys->keyframes.size(); ++i) {
    const bsd::Keyframe& k = keys->keyframes[i];
    const struct {
      const char* field;
      std::size_t got;
      std::size_t per_row;
      const char* what;
    } rows[] = {{"dof_pos", k.dof_pos.size(), nq, "position coordinates"},
                {"dof_vel", k.dof_vel.size(), nv, "velocity coordinates"},
                {"ctrl", k.ctrl.size(), num_ctrl, "controls"}};
    for (const auto& r : rows) {
      if (r.got == 0 || (r.per_row > 0 && r.got % r.per_row == 0)) continue;
      return std::unexpected(CompileError::scene(fmt::format(
          "Invalid keyframe at keyframes[{}].{} (keyframe {}): {} values for {} {}; expected a "
          "multiple of {}",
          i, r.field, dq(k.name ? *k.name : "<unnamed>"), r.got, r.per_row, r.what, r.per_row)));
    }
  }
  return {};
}

}  // namespace kavelune_hl

// Material binding: direct and collection bindings, binding strength and
// inheritance from ancestors. One resolver serves both the system's rules and
// the reader's own computation, which differs only in reading a binding
// strength from token values alone.

#include <algorithm>
#include <map>

#include "brevant-usd-scene/geometry.h"
#include "usd-reader/path.h"

#define USD_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(var.error());

namespace brevant_usd_scene {
namespace {

using usd_reader::Scalar;

constexpr std::string_view kBinding = "material:binding";
constexpr std::string_view kCollectionBinding = "material:binding:collection:";

// A collection's membership, made from its property path.
struct Membership {
  std::vector<std::string> includes, excludes;
  bool explicit_only = false;
  bool include_root = false;

  bool contains(const std::string& p) const {
    auto has = [](const std::vector<std::string>& v, const std::string& x) {
      return std::find(v.begin(), v.end(), x) != v.end();
    };
    if (explicit_only) return has(includes, p) && !has(excludes, p);
    // the nearest include or exclude at or above the path decides
    std::string cur = p;
    for (;;) {
      if (has(excludes, cur)) return false;
      if (has(includes, cur)) return true;
      auto up = usd_reader::parent_path(cur);
      if (!up) return false;
      if (*up == "/") return include_root;
      cur = *up;
    }
  }
};

using Cache = std::map<std::string, std::optional<Membership>>;

std::optional<Membership> make_membership(const usd_reader::Stage& st, const std::string& path) {
  if (!usd_reader::is_property_path(path)) return std::nullopt;
  std::string prim = usd_reader::prim_part(path);
  std::string name = path.substr(prim.size() + 1);
  if (!name.starts_with("collection:") || name.size() <= 11 || !st.has_prim(prim))
    return std::nullopt;
  Membership m;
  m.includes = st.targets(path + ":includes");
  m.excludes = st.targets(path + ":excludes");
  auto rule = st.attribute_default(path + ":expansionRule");
  m.explicit_only =
      rule && rule->value.is_scalar(Scalar::Token) && rule->value.texts()[0] == "explicitOnly";
  auto root = st.attribute_default(path + ":includeRoot");
  m.include_root = root && root->value.is_scalar(Scalar::Bool) && root->value.ints()[0] != 0;
  return m;
}

enum class Strength { Stronger, Weaker, Unrecognised };
Strength parse_binding_strength(const std::string& t) {
  if (t == "strongerThanDescendants") return Strength::Stronger;
  if (t == "weakerThanDescendants") return Strength::Weaker;
  return Strength::Unrecognised;
}

UsdResult<bool> read_usd_binding_strength(const usd_reader::Stage& st, const std::string& rel,
                                          bool token_only) {
  auto v = st.property_metadata(rel, "bindMaterialAs");
  if (!v) return false;
  if (v->is_scalar(Scalar::Token) || (!token_only && v->is_scalar(Scalar::String)))
    return parse_binding_strength(v->texts()[0]) == Strength::Stronger;
  return false;
}

UsdRead<std::string> compute_usd_bound_material(const usd_reader::Stage& st,
                                                const std::string& bound,
                                                const std::vector<std::string>& ancestors,
                                                const std::string& purpose, Cache& cache,
                                                bool token_only) {
  std::optional<std::string> best;
  for (const auto& a : ancestors) {
    std::optional<std::pair<std::string, bool>> candidate;
    for (const auto& n : st.property_names(a)) {
      if (!n.starts_with(kCollectionBinding)) continue;
      std::string rest = n.substr(kCollectionBinding.size());
      std::vector<std::string> pieces;
      for (std::size_t s = 0;;) {
        std::size_t c = rest.find(':', s);
        pieces.push_back(rest.substr(s, c == std::string::npos ? std::string::npos : c - s));
        if (c == std::string::npos) break;
        s = c + 1;
      }
      std::string bpurpose = pieces.size() == 2 ? pieces[0] : "";
      if (bpurpose != purpose) continue;
      std::string rel = usd_reader::property_path(a, n);
      auto targets = st.targets(rel);
      if (targets.size() != 2) continue;
      USD_TRY(stronger, read_usd_binding_strength(st, rel, token_only));
      auto it = cache.find(targets[0]);
      if (it == cache.end()) it = cache.emplace(targets[0], make_membership(st, targets[0])).first;
      if (it->second && it->second->contains(bound)) {
        candidate = std::pair{targets[1], *stronger};
        break;
      }
    }
    if (!candidate) {
      std::string rel = usd_reader::property_path(
          a, purpose.empty() ? std::string(kBinding) : std::string(kBinding) + ":" + purpose);
      auto targets = st.targets(rel);
      if (!targets.empty()) {
        USD_TRY(stronger, read_usd_binding_strength(st, rel, token_only));
        candidate = std::pair{targets[0], *stronger};
      }
    }
    if (candidate && (!best || candidate->second)) best = candidate->first;
  }
  return best;
}

UsdResult<UsdMaterialBinding> compute_usd_bound_materials(const usd_reader::Stage& st,
                                                          const std::string& path,
                                                          bool token_only) {
  std::vector<std::string> ancestors;
  for (std::optional<std::string> p = path; p && *p != "/"; p = usd_reader::parent_path(*p))
    ancestors.push_back(*p);
  Cache cache;
  USD_TRY(all, compute_usd_bound_material(st, path, ancestors, "", cache, token_only));
  USD_TRY(physics, compute_usd_bound_material(st, path, ancestors, "physics", cache, token_only));
  UsdMaterialBinding out;
  out.material = *all;
  out.physics_material = *physics ? *physics : *all;
  return out;
}

}  // namespace

UsdRead<UsdMaterialBinding> read_usd_material_binding(const UsdSceneStage& s,
                                                      const std::string& path) {
  const auto& st = *s.stage;
  USD_TRY(api, usd_prim_with_any_api(s, path, {"MaterialBindingAPI"}));
  if (!*api) {
    USD_TRY(b, compute_usd_bound_materials(st, path, false));
    if (!b->material && !b->physics_material) return std::nullopt;
    return *b;
  }
  // A strength stored as a string anywhere up the chain needs the system's
  // rules; otherwise the reader's token-only computation answers.
  for (std::optional<std::string> p = path; p && *p != "/"; p = usd_reader::parent_path(*p)) {
    for (const auto& n : st.property_names(*p)) {
      if (!n.starts_with(kBinding)) continue;
      auto v = st.property_metadata(usd_reader::property_path(*p, n), "bindMaterialAs");
      if (v && v->is_scalar(Scalar::String)) {
        USD_TRY(b, compute_usd_bound_materials(st, path, false));
        return *b;
      }
    }
  }
  USD_TRY(b, compute_usd_bound_materials(st, path, true));
  return *b;
}

}  // namespace brevant_usd_scene

#include "usd-reader/testing/crate_writer.h"

#include <array>
#include <cstring>
#include <map>
#include <unordered_map>

#include "usd-reader/crate_codec.h"
#include "usd-reader/path.h"

namespace usd_reader::testing {
namespace {

using crate::Rep;
using crate::SpecType;
using crate::Type;

class Writer {
 public:
  std::string run(const Layer& layer) {
    out_.assign(crate::kBootstrapSize, '\0');
    std::memcpy(out_.data(), crate::kMagic.data(), 8);
    for (int i = 0; i < 3; ++i) out_[8 + i] = static_cast<char>(crate::kVersion[i]);
    token("");
    // pseudo-root first, then every prim (sorted for a stable file)
    std::map<std::string, const PrimSpec*> prims;
    for (auto& [p, sdef] : layer.prims) prims[p] = &sdef;
    for (auto& [p, sdef] : prims) prim_spec(layer, p, *sdef);
    return finish();
  }

 private:
  // ---- tables ----
  std::uint32_t token(const std::string& t) {
    auto [it, added] = token_ids_.try_emplace(t, static_cast<std::uint32_t>(tokens_.size()));
    if (added) tokens_.push_back(t);
    return it->second;
  }
  std::uint32_t string(const std::string& s) {
    std::uint32_t t = token(s);
    auto [it, added] = string_ids_.try_emplace(t, static_cast<std::uint32_t>(strings_.size()));
    if (added) strings_.push_back(t);
    return it->second;
  }
  // The path a path hangs under in the path tree: its parent, or the root
  // for a path that has none (relative, or its own parent), as a layer read
  // from any text may hold.
  static std::string tree_parent(const std::string& p) {
    auto parent = p.starts_with('/') ? parent_path(p) : std::nullopt;
    return parent && *parent != p ? *parent : "/";
  }
  std::uint32_t path(const std::string& p) {
    auto it = path_ids_.find(p);
    if (it != path_ids_.end()) return it->second;
    if (p != "/") path(tree_parent(p));
    auto id = static_cast<std::uint32_t>(paths_.size());
    path_ids_[p] = id;
    paths_.push_back(p);
    return id;
  }

  // ---- value blob ----
  std::uint64_t here() const { return out_.size(); }
  template <class T>
  void put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.append(b, sizeof(T));
  }
  void put_ints(const std::string& compressed) {
    put<std::uint64_t>(compressed.size());
    out_ += compressed;
  }
  void items(const std::vector<std::string>& v, char kind) {
    put<std::uint64_t>(v.size());
    for (auto& s : v)
      put<std::uint32_t>(kind == 't' ? token(s) : kind == 's' ? string(s) : path(s));
  }
  Rep list_op(Type t, const ListOp& op, char kind) {
    std::uint64_t at = here();
    std::uint8_t h = (op.is_explicit ? crate::kIsExplicit : 0) |
                     (op.is_explicit ? crate::kHasExplicit : 0) |
                     (!op.added.empty() ? crate::kHasAdded : 0) |
                     (!op.deleted.empty() ? crate::kHasDeleted : 0) |
                     (!op.ordered.empty() ? crate::kHasOrdered : 0) |
                     (!op.prepended.empty() ? crate::kHasPrepended : 0) |
                     (!op.appended.empty() ? crate::kHasAppended : 0);
    put(h);
    if (op.is_explicit) items(op.explicit_items, kind);
    if (!op.added.empty()) items(op.added, kind);
    if (!op.prepended.empty()) items(op.prepended, kind);
    if (!op.appended.empty()) items(op.appended, kind);
    if (!op.deleted.empty()) items(op.deleted, kind);
    if (!op.ordered.empty()) items(op.ordered, kind);
    return Rep::make(t, at);
  }
  Rep arc_list_op(Type t, const ListEdits<ArcTarget>& op) {
    std::uint64_t at = here();
    std::uint8_t h = (op.is_explicit ? crate::kIsExplicit | crate::kHasExplicit : 0) |
                     (!op.added.empty() ? crate::kHasAdded : 0) |
                     (!op.deleted.empty() ? crate::kHasDeleted : 0) |
                     (!op.prepended.empty() ? crate::kHasPrepended : 0) |
                     (!op.appended.empty() ? crate::kHasAppended : 0);
    put(h);
    auto list = [&](const std::vector<ArcTarget>& v) {
      put<std::uint64_t>(v.size());
      for (auto& a : v) {
        put<std::uint32_t>(string(a.asset_path));
        put<std::uint32_t>(path(a.prim_path.empty() ? "/" : a.prim_path));
        put<double>(0), put<double>(1);                         // layer offset
        if (t == Type::ReferenceListOp) put<std::uint64_t>(0);  // empty custom data
      }
    };
    if (op.is_explicit) list(op.explicit_items);
    if (!op.added.empty()) list(op.added);
    if (!op.prepended.empty()) list(op.prepended);
    if (!op.appended.empty()) list(op.appended);
    if (!op.deleted.empty()) list(op.deleted);
    return Rep::make(t, at);
  }

  static Type crate_type(const TypeInfo& t) {
    static const std::pair<std::string_view, Type> table[] = {
        {"bool", Type::Bool},         {"uchar", Type::UChar},       {"int", Type::Int},
        {"uint", Type::UInt},         {"int64", Type::Int64},       {"uint64", Type::UInt64},
        {"half", Type::Half},         {"float", Type::Float},       {"double", Type::Double},
        {"timecode", Type::TimeCode}, {"string", Type::String},     {"token", Type::Token},
        {"asset", Type::AssetPath},   {"matrix2d", Type::Matrix2d}, {"matrix3d", Type::Matrix3d},
        {"matrix4d", Type::Matrix4d}, {"quatd", Type::Quatd},       {"quatf", Type::Quatf},
        {"quath", Type::Quath},
    };
    for (auto& [n, c] : table) {
      if (n == t.name) return c;
    }
    if (t.shape == Shape::Vec) {
      int base = t.components == 2 ? 19 : t.components == 3 ? 23 : 27;  // Vec2d, Vec3d, Vec4d
      int off = t.scalar == Scalar::Double  ? 0
                : t.scalar == Scalar::Float ? 1
                : t.scalar == Scalar::Half  ? 2
                                            : 3;
      return static_cast<Type>(base + off);
    }
    return Type::Invalid;
  }
  void component(Scalar s, const Value& v, std::size_t i) {
    switch (s) {
      case Scalar::Bool:
      case Scalar::UChar:
        put<std::uint8_t>(static_cast<std::uint8_t>(v.ints()[i]));
        break;
      case Scalar::Int:
        put<std::int32_t>(static_cast<std::int32_t>(v.ints()[i]));
        break;
      case Scalar::UInt:
        put<std::uint32_t>(static_cast<std::uint32_t>(v.ints()[i]));
        break;
      case Scalar::Int64:
      case Scalar::UInt64:
        put<std::int64_t>(v.ints()[i]);
        break;
      case Scalar::Half:
        put<std::uint16_t>(half_bits(static_cast<float>(v.reals()[i])));
        break;
      case Scalar::Float:
        put<float>(static_cast<float>(v.reals()[i]));
        break;
      default:
        put<double>(v.reals()[i]);
        break;
    }
  }
  void elements(const Value& v, std::size_t first, std::size_t count) {
    const TypeInfo& t = *v.type;
    for (std::size_t e = first; e < first + count; ++e) {
      std::size_t base = e * t.components;
      if (t.shape == Shape::Quat) {
        for (int k : {1, 2, 3, 0}) component(t.scalar, v, base + k);
      } else {
        for (int k = 0; k < t.components; ++k) component(t.scalar, v, base + k);
      }
    }
  }

  Rep value(const Value& v) {
    switch (v.form) {
      case Form::Empty:
      case Form::Blocked:
        return Rep::make(Type::ValueBlock, 0, false, true);
      case Form::Dict: {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> entries;  // key, rep position
        for (auto& [k, x] : v.dict()) {
          Rep r = value(x);
          std::uint64_t at = here();
          put(r.bits);
          entries.push_back({string(k), at});
        }
        std::uint64_t at = here();
        put<std::uint64_t>(entries.size());
        for (auto& [k, rep_at] : entries) {
          put<std::uint32_t>(k);
          std::uint64_t field = here();
          put<std::int64_t>(static_cast<std::int64_t>(rep_at) - static_cast<std::int64_t>(field));
        }
        return Rep::make(Type::Dictionary, at);
      }
      case Form::TokenListOp:
        return list_op(Type::TokenListOp, v.list_op(), 't');
      case Form::StringListOp:
        return list_op(Type::StringListOp, v.list_op(), 's');
      case Form::PathListOp:
        return list_op(Type::PathListOp, v.list_op(), 'p');
      case Form::PathVector: {
        std::uint64_t at = here();
        items(v.texts(), 'p');
        return Rep::make(Type::PathVector, at);
      }
      case Form::Scalar:
      case Form::Array:
        break;
    }
    const TypeInfo& t = *v.type;
    bool array = v.form == Form::Array;
    if (is_text(t.scalar)) {
      Type ct = t.scalar == Scalar::String  ? Type::String
                : t.scalar == Scalar::Token ? Type::Token
                : t.scalar == Scalar::Asset ? Type::AssetPath
                                            : Type::PathExpression;
      bool by_string = t.scalar == Scalar::String || t.scalar == Scalar::PathExpression;
      if (!array)
        return Rep::make(ct, by_string ? string(v.texts()[0]) : token(v.texts()[0]), false, true);
      std::uint64_t at = here();
      items(v.texts(), by_string ? 's' : 't');
      return Rep::make(ct, at, true);
    }
    Type ct = crate_type(t);
    if (!array) {
      // small scalars inline, the rest at an offset
      if (t.shape == Shape::Single && t.scalar != Scalar::Double && t.scalar != Scalar::Int64 &&
          t.scalar != Scalar::UInt64 && t.scalar != Scalar::TimeCode) {
        std::uint64_t bits = 0;
        std::string save;
        save.swap(out_);
        component(t.scalar, v, 0);
        std::memcpy(&bits, out_.data(), out_.size());
        out_.swap(save);
        return Rep::make(ct, bits, false, true);
      }
      std::uint64_t at = here();
      elements(v, 0, 1);
      return Rep::make(ct, at);
    }
    std::uint64_t at = here();
    std::size_t n = v.size();
    put<std::uint64_t>(n);
    bool ints = t.shape == Shape::Single && (t.scalar == Scalar::Int || t.scalar == Scalar::Int64);
    if (ints && n >= 16) {
      if (t.scalar == Scalar::Int) {
        std::vector<std::int32_t> x(v.ints().begin(), v.ints().end());
        put_ints(crate::encode_ints(x));
      } else {
        put_ints(crate::encode_ints(v.ints()));
      }
      return Rep::make(ct, at, true, false, true);
    }
    elements(v, 0, n);
    return Rep::make(ct, at, true);
  }

  // ---- specs ----
  void field(const std::string& name, Rep r) {
    fieldset_.push_back(static_cast<std::uint32_t>(fields_.size()));
    fields_.push_back({token(name), r});
  }
  void sdef(const std::string& p, SpecType type) {
    specs_.push_back(
        {path(p), static_cast<std::uint32_t>(fieldsets_.size()), static_cast<std::uint32_t>(type)});
    fieldsets_.insert(fieldsets_.end(), fieldset_.begin(), fieldset_.end());
    fieldsets_.push_back(~0u);
    fieldset_.clear();
  }
  Rep tokens(Type t, const std::vector<std::string>& v, char kind) {
    std::uint64_t at = here();
    items(v, kind);
    return Rep::make(t, at);
  }

  void prim_spec(const Layer& layer, const std::string& p, const PrimSpec& s) {
    bool root = p == "/";
    if (root) {
      for (auto& [k, v] : layer.metadata) field(k, value(v));
      if (!layer.sublayers.empty())
        field("subLayers", tokens(Type::StringVector, layer.sublayers, 's'));
    } else {
      field("specifier", Rep::make(Type::Specifier,
                                   s.specifier == Specifier::Def     ? 0
                                   : s.specifier == Specifier::Class ? 2
                                                                     : 1,
                                   false, true));
      if (!s.type_name.empty())
        field("typeName", Rep::make(Type::Token, token(s.type_name), false, true));
      for (auto& [k, v] : s.metadata) field(k, value(v));
      if (!s.references.empty())
        field("references", arc_list_op(Type::ReferenceListOp, s.references));
      if (!s.payloads.empty()) field("payload", arc_list_op(Type::PayloadListOp, s.payloads));
      if (!s.inherits.empty()) field("inheritPaths", list_op(Type::PathListOp, s.inherits, 'p'));
      if (!s.specializes.empty())
        field("specializes", list_op(Type::PathListOp, s.specializes, 'p'));
      if (!s.variant_set_names.empty())
        field("variantSetNames", list_op(Type::StringListOp, s.variant_set_names, 's'));
      if (!s.variant_selection.empty()) {
        std::uint64_t at = here();
        put<std::uint64_t>(s.variant_selection.size());
        for (auto& [a, b] : s.variant_selection) put(string(a)), put(string(b));
        field("variantSelection", Rep::make(Type::VariantSelectionMap, at));
      }
    }
    if (!s.children.empty()) field("primChildren", tokens(Type::TokenVector, s.children, 't'));
    if (!s.properties.empty()) field("properties", tokens(Type::TokenVector, s.properties, 't'));
    sdef(p, root ? SpecType::PseudoRoot : p.back() == '}' ? SpecType::Variant : SpecType::Prim);
    for (auto& [set, names] : s.variant_sets) {
      field("variantChildren", tokens(Type::TokenVector, names, 't'));
      sdef(p + "{" + set + "=}", SpecType::VariantSet);
    }
    for (auto& name : s.properties) {
      const PropertySpec& prop = s.props.at(name);
      if (prop.is_attribute) {
        field("typeName", Rep::make(Type::Token, token(prop.type_name), false, true));
        if (prop.default_value.form != Form::Empty) field("default", value(prop.default_value));
        if (prop.has_time_samples) field("timeSamples", Rep::make(Type::TimeSamples, 0));
        if (prop.has_connections)
          field("connectionPaths", list_op(Type::PathListOp, prop.targets, 'p'));
      } else {
        field("targetPaths", list_op(Type::PathListOp, prop.targets, 'p'));
      }
      if (prop.uniform) field("variability", Rep::make(Type::Variability, 1, false, true));
      if (prop.custom) field("custom", Rep::make(Type::Bool, 1, false, true));
      for (auto& [k, v] : prop.metadata) field(k, value(v));
      sdef(property_path(p, name),
           prop.is_attribute ? SpecType::Attribute : SpecType::Relationship);
    }
  }

  // ---- sections ----
  std::string finish() {
    // the path tree: pre-order with jumps to siblings
    std::map<std::string, std::vector<std::string>> kids;
    for (auto& p : paths_) {
      if (p == "/") continue;
      kids[tree_parent(p)].push_back(p);
    }
    std::vector<std::uint32_t> index;
    std::vector<std::int32_t> elem, jump;
    std::vector<std::pair<std::string, bool>> stack{{"/", false}};  // path, has next sibling
    std::vector<std::size_t> open;  // entries waiting for their subtree size
    struct Entry {
      std::string path;
      bool sibling;
    };
    std::vector<Entry> order;
    while (!stack.empty()) {
      auto [p, sib] = stack.back();
      stack.pop_back();
      order.push_back({p, sib});
      auto& c = kids[p];
      for (std::size_t i = c.size(); i-- > 0;) stack.push_back({c[i], i + 1 < c.size()});
    }
    std::unordered_map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < order.size(); ++i) pos[order[i].path] = i;
    // subtree size = distance to the next entry that is not a descendant
    std::vector<std::size_t> size(order.size(), 1);
    for (std::size_t i = order.size(); i-- > 0;) {
      for (auto& c : kids[order[i].path]) size[i] += size[pos[c]];
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string& p = order[i].path;
      index.push_back(path_ids_[p]);
      if (p == "/") {
        elem.push_back(0);
      } else if (is_property_path(p)) {
        elem.push_back(-static_cast<std::int32_t>(token(p.substr(prim_part(p).size() + 1))));
      } else if (p.back() == '}') {
        elem.push_back(static_cast<std::int32_t>(token(p.substr(p.rfind('{')))));
      } else {
        elem.push_back(static_cast<std::int32_t>(token(std::string(prim_name(p)))));
      }
      bool child = !kids[p].empty(), sibling = order[i].sibling;
      jump.push_back(child && sibling ? static_cast<std::int32_t>(size[i])
                     : child          ? -1
                     : sibling        ? 0
                                      : -2);
    }

    std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> sections;
    auto begin = [&] { return here(); };
    auto end = [&](const char* name, std::uint64_t start) {
      sections.push_back({name, {start, here() - start}});
    };

    std::uint64_t s = begin();
    std::string blob;
    for (auto& t : tokens_) blob += t + '\0';
    std::string z = crate::compress(blob);
    put<std::uint64_t>(tokens_.size()), put<std::uint64_t>(blob.size()),
        put<std::uint64_t>(z.size());
    out_ += z;
    end("TOKENS", s);
    s = begin();
    put<std::uint64_t>(strings_.size());
    for (auto x : strings_) put(x);
    end("STRINGS", s);
    s = begin();
    put<std::uint64_t>(fields_.size());
    std::vector<std::uint32_t> names;
    std::string reps;
    for (auto& [n, r] : fields_) {
      names.push_back(n);
      reps.append(reinterpret_cast<const char*>(&r.bits), 8);
    }
    put_ints(crate::encode_ints(names));
    std::string zr = crate::compress(reps);
    put<std::uint64_t>(zr.size());
    out_ += zr;
    end("FIELDS", s);
    s = begin();
    put<std::uint64_t>(fieldsets_.size());
    put_ints(crate::encode_ints(fieldsets_));
    end("FIELDSETS", s);
    s = begin();
    put<std::uint64_t>(paths_.size());
    put<std::uint64_t>(index.size());
    put_ints(crate::encode_ints(index));
    put_ints(crate::encode_ints(elem));
    put_ints(crate::encode_ints(jump));
    end("PATHS", s);
    s = begin();
    put<std::uint64_t>(specs_.size());
    std::vector<std::uint32_t> sp, sf, st;
    for (auto& x : specs_) sp.push_back(x[0]), sf.push_back(x[1]), st.push_back(x[2]);
    put_ints(crate::encode_ints(sp));
    put_ints(crate::encode_ints(sf));
    put_ints(crate::encode_ints(st));
    end("SPECS", s);

    std::uint64_t toc = here();
    put<std::uint64_t>(sections.size());
    for (auto& [name, range] : sections) {
      char n[16] = {};
      std::memcpy(n, name.data(), name.size());
      out_.append(n, 16);
      put(range.first), put(range.second);
    }
    std::memcpy(out_.data() + 16, &toc, 8);
    return out_;
  }

  std::string out_;
  std::vector<std::string> tokens_;
  std::unordered_map<std::string, std::uint32_t> token_ids_;
  std::vector<std::uint32_t> strings_;
  std::unordered_map<std::uint32_t, std::uint32_t> string_ids_;
  std::vector<std::string> paths_;
  std::unordered_map<std::string, std::uint32_t> path_ids_;
  std::vector<std::pair<std::uint32_t, Rep>> fields_;
  std::vector<std::uint32_t> fieldset_, fieldsets_;
  std::vector<std::array<std::uint32_t, 3>> specs_;
};

}  // namespace

std::string write_usdc(const Layer& layer) {
  return Writer().run(layer);
}

}  // namespace usd_reader::testing

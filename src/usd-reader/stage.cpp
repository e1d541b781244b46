#include "usd-reader/stage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "usd-reader/path.h"

namespace fs = std::filesystem;

namespace usd_reader {
namespace {

constexpr std::string_view kKindNames[] = {
    "ArcCycle",
    "UnresolvedLayer",
    "MalformedLayer",
    "MutedAssetPath",
    "InvalidPrimPath",
    "UnresolvedPrimPath",
    "MissingDefaultPrim",
    "InvalidDefaultPrim",
    "InvalidExpression",
    "ProhibitedRelocationSource",
    "InvalidExternalTargetPath",
    "InvalidInstanceTargetPath",
    "InconsistentPropertyType",
    "OpinionAtRelocationSource",
    "UnresolvedSublayer",
    "MalformedSublayer",
    "SublayerCycle",
    "SameTargetRelocations",
    "ConflictingRelocation",
    "InvalidRelocate",
};

int arc_rank(ArcKind k) {
  return static_cast<int>(k);
}

std::string anchor_dir(const Layer* layer) {
  if (!layer || layer->path.empty()) return {};
  return fs::path(layer->path).parent_path().string();
}

// Whether two paths are equal or one lies below the other.
bool prefix_related(const std::string& a, const std::string& b) {
  std::string x = strip_variants(a), y = strip_variants(b);
  if (x.size() > y.size()) std::swap(x, y);
  if (y.compare(0, x.size(), x) != 0) return false;
  return x.size() == y.size() || x == "/" || y[x.size()] == '/';
}

template <class T>
void apply_edits(std::vector<T>& list, const ListEdits<T>& op) {
  auto erase = [&](const T& v) {
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
  };
  auto has = [&](const T& v) { return std::find(list.begin(), list.end(), v) != list.end(); };
  if (op.is_explicit) {
    list = op.explicit_items;
    return;
  }
  for (auto& v : op.deleted) erase(v);
  for (auto& v : op.added) {
    if (!has(v)) list.push_back(v);
  }
  std::vector<T> front;
  for (auto& v : op.prepended) {
    erase(v);
    front.push_back(v);
  }
  list.insert(list.begin(), front.begin(), front.end());
  for (auto& v : op.appended) {
    erase(v);
    list.push_back(v);
  }
}

struct LocatedArc {
  ArcTarget target;
  const Layer* layer;
  bool operator==(const LocatedArc& o) const { return target == o.target; }
};

ListEdits<LocatedArc> locate(const ListEdits<ArcTarget>& e, const Layer* layer) {
  ListEdits<LocatedArc> out;
  out.is_explicit = e.is_explicit;
  auto conv = [&](const std::vector<ArcTarget>& v) {
    std::vector<LocatedArc> r;
    for (auto& t : v) r.push_back({t, layer});
    return r;
  };
  out.explicit_items = conv(e.explicit_items);
  out.added = conv(e.added);
  out.prepended = conv(e.prepended);
  out.appended = conv(e.appended);
  out.deleted = conv(e.deleted);
  return out;
}

}  // namespace

std::string_view error_kind_name(ErrorKind k) {
  return kKindNames[static_cast<int>(k)];
}

std::string_view arc_kind_name(ArcKind k) {
  switch (k) {
    case ArcKind::Root:
      return "root";
    case ArcKind::Inherit:
      return "inherit";
    case ArcKind::Variant:
      return "variant";
    case ArcKind::Reference:
      return "reference";
    case ArcKind::Payload:
      return "payload";
    case ArcKind::Specialize:
      return "specialize";
  }
  return "root";
}

std::string CompositionError::detail() const {
  std::string out(error_kind_name(kind));
  out += " {";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += i ? ", " : " ";
    out += fields[i].first + ": " + fields[i].second;
  }
  out += fields.empty() ? "}" : " }";
  return out;
}

// Builds the layer stacks and prim indices of one stage.
class Composer {
 public:
  explicit Composer(Stage& s) : s_(s) {}

  std::expected<void, std::string> run(const std::string& root_path) {
    auto root = load(root_path);
    if (!root.layer) return std::unexpected(root.error);
    root_file_ = root_path;
    int stack = stack_for(root.layer);
    Stage::Prim pseudo;
    pseudo.path = "/";
    pseudo.specifier = Specifier::Def;
    pseudo.nodes.push_back(IndexNode{stack, "/", ArcKind::Root, -1, 0, false});
    std::vector<const PrimSpec*> root_specs;
    for (auto& l : layers(stack)) {
      if (const PrimSpec* sp = l->find("/")) root_specs.push_back(sp);
    }
    pseudo.children = child_names(root_specs);
    s_.prims_.push_back(std::move(pseudo));
    s_.by_path_["/"] = 0;
    // Depth first from the root on an explicit stack of prim numbers.
    std::vector<int> todo{0};
    while (!todo.empty()) {
      int pi = todo.back();
      todo.pop_back();
      if (!s_.prims_[pi].active) continue;
      std::vector<std::string> names = s_.prims_[pi].children;
      std::vector<int> made;
      for (auto& name : names) {
        if (s_.prims_.size() >= kMaxComposedPrims) {
          return std::unexpected("composition of " + root_file_ + " exceeds 1000000 prims at " +
                                 child_path(s_.prims_[pi].path, name));
        }
        auto r = compose_child(pi, name);
        if (!r) return std::unexpected(r.error());
        made.push_back(*r);
      }
      for (auto it = made.rbegin(); it != made.rend(); ++it) todo.push_back(*it);
    }
    return {};
  }

 private:
  struct Loaded {
    std::shared_ptr<const Layer> layer;
    bool missing = false;
    std::string error;
  };

  // Reads a file once per stage; `path` is canonical or absolute.
  Loaded load(const std::string& path) {
    auto seen = by_asked_.find(path);
    if (seen != by_asked_.end()) return cache_[seen->second];
    std::error_code ec;
    fs::path canon = fs::canonical(path, ec);
    std::string key = ec ? path : canon.string();
    auto it = cache_.find(key);
    by_asked_[path] = key;
    if (it != cache_.end()) return it->second;
    Loaded out;
    if (ec || !fs::is_regular_file(canon, ec)) {
      out.missing = true;
      out.error = "cannot open " + path;
    } else {
      auto r = read_layer_file(key);
      if (r) {
        out.layer = std::move(*r);
      } else {
        out.error = r.error();
      }
    }
    cache_[key] = out;
    return out;
  }

  std::string resolve(std::string_view asset, const Layer* layer) {
    return s_.resolve_asset(asset, layer);
  }

  void report(ErrorKind k, std::string message,
              std::vector<std::pair<std::string, std::string>> fields) {
    s_.errors_.push_back(CompositionError{k, std::move(message), std::move(fields)});
  }

  // A layer and its sublayers, strongest first, walked on an explicit stack.
  int stack_for(const std::shared_ptr<const Layer>& root) {
    auto it = stack_by_root_.find(root->path);
    if (it != stack_by_root_.end()) return it->second;
    LayerStack ls;
    struct Item {
      std::shared_ptr<const Layer> layer;
      std::vector<std::string> chain;
    };
    std::vector<Item> work{{root, {}}};
    std::unordered_set<std::string> seen;
    while (!work.empty()) {
      Item item = std::move(work.back());
      work.pop_back();
      if (!seen.insert(item.layer->path).second) continue;
      ls.layers.push_back(item.layer);
      item.chain.push_back(item.layer->path);
      std::vector<Item> subs;
      for (auto& asset : item.layer->sublayers) {
        std::string p = resolve(asset, item.layer.get());
        Loaded l = load(p);
        if (!l.layer) {
          if (l.missing) {
            report(ErrorKind::UnresolvedSublayer,
                   "could not resolve sublayer @" + asset + "@ of " + item.layer->path,
                   {{"asset_path", asset}, {"introduced_by", item.layer->path}});
          } else {
            report(
                ErrorKind::MalformedSublayer,
                "could not parse sublayer @" + asset + "@ of " + item.layer->path + ": " + l.error,
                {{"asset_path", asset}, {"introduced_by", item.layer->path}, {"reason", l.error}});
          }
          continue;
        }
        if (std::find(item.chain.begin(), item.chain.end(), l.layer->path) != item.chain.end()) {
          report(ErrorKind::SublayerCycle,
                 "sublayer @" + asset + "@ of " + item.layer->path + " includes its own stack",
                 {{"root_layer", root->path}, {"seen_layer", l.layer->path}});
          continue;
        }
        subs.push_back({l.layer, item.chain});
      }
      for (auto s = subs.rbegin(); s != subs.rend(); ++s) work.push_back(std::move(*s));
    }
    int id = static_cast<int>(s_.stacks_.size());
    s_.stacks_.push_back(std::move(ls));
    stack_by_root_[root->path] = id;
    return id;
  }

  const std::vector<std::shared_ptr<const Layer>>& layers(int stack) const {
    return s_.stacks_[stack].layers;
  }

  std::optional<std::string> map(const IndexNode& n, std::string_view path) const {
    const auto& [src, dst] = s_.mappings_[n.mapping];
    return replace_prefix(strip_variants(path), src, dst);
  }

  int mapping(const std::string& source, const std::string& target) {
    s_.mappings_.emplace_back(strip_variants(source), target);
    return static_cast<int>(s_.mappings_.size()) - 1;
  }

  bool has_spec(int stack, const std::string& path) const {
    for (auto& l : layers(stack)) {
      if (l->find(path)) return true;
    }
    return false;
  }

  std::string layer_name(int stack) const {
    return layers(stack).empty() ? std::string() : layers(stack)[0]->path;
  }

  // Adds an arc's node unless it closes a cycle; returns its number or -1.
  int add_node(std::vector<IndexNode>& nodes, int parent, IndexNode n,
               const std::string& composing) {
    if (n.arc != ArcKind::Variant) {
      for (int a = parent; a >= 0; a = nodes[a].parent) {
        if (nodes[a].stack == n.stack && prefix_related(nodes[a].path, n.path)) {
          std::string hops;
          std::vector<int> chain;
          for (int b = parent; b >= 0; b = nodes[b].parent) chain.push_back(b);
          std::reverse(chain.begin(), chain.end());
          for (int b : chain) {
            hops += "(" + std::string(arc_kind_name(nodes[b].arc)) + ", " +
                    layer_name(nodes[b].stack) + ", " + nodes[b].path + ") ";
          }
          hops += "(" + std::string(arc_kind_name(n.arc)) + ", " + layer_name(n.stack) + ", " +
                  n.path + ")";
          report(
              ErrorKind::ArcCycle, "cycle detected composing " + composing + ": " + hops,
              {{"composing", composing}, {"root_layer", root_file_}, {"hops", "[" + hops + "]"}});
          return -1;
        }
      }
    }
    n.parent = parent;
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
  }

  // Expands the reference or payload arcs authored at node `ni`.
  void expand_refs(std::vector<IndexNode>& nodes, int ni, ArcKind kind,
                   const std::vector<LocatedArc>& arcs, const std::string& composing,
                   std::vector<int>& work) {
    std::string arc = kind == ArcKind::Payload ? "payload" : "reference";
    std::string site = nodes[ni].path;
    for (auto& a : arcs) {
      int target_stack = nodes[ni].stack;
      const Layer* target_root = layers(target_stack)[0].get();
      std::string asset = a.target.asset_path;
      if (!asset.empty()) {
        Loaded l = load(resolve(asset, a.layer));
        if (!l.layer) {
          if (l.missing) {
            report(ErrorKind::UnresolvedLayer,
                   "could not resolve " + arc + " @" + asset + "@ on " + composing,
                   {{"asset_path", asset},
                    {"arc", arc},
                    {"introduced_by", a.layer->path},
                    {"site_path", composing}});
          } else {
            report(ErrorKind::MalformedLayer,
                   "could not parse " + arc + " @" + asset + "@ on " + composing + ": " + l.error,
                   {{"asset_path", asset},
                    {"arc", arc},
                    {"introduced_by", a.layer->path},
                    {"site_path", composing},
                    {"reason", l.error}});
          }
          continue;
        }
        target_stack = stack_for(l.layer);
        target_root = l.layer.get();
      }
      std::string prim = a.target.prim_path;
      if (prim.empty()) {
        std::string dp = target_root->default_prim();
        if (dp.empty()) {
          report(ErrorKind::MissingDefaultPrim,
                 target_root->path + " has no defaultPrim for the " + arc + " on " + composing,
                 {{"layer_id", target_root->path}, {"arc", arc}, {"site_path", composing}});
          continue;
        }
        prim = dp[0] == '/' ? dp : "/" + dp;
        if (!is_valid_path(prim) || is_property_path(prim) || path_depth(prim) != 1) {
          report(ErrorKind::InvalidDefaultPrim,
                 target_root->path + " has an invalid defaultPrim '" + dp + "' for the " + arc +
                     " on " + composing,
                 {{"layer_id", target_root->path}, {"arc", arc}, {"site_path", composing}});
          continue;
        }
      } else if (!is_valid_path(prim) || is_property_path(prim) || prim == "/" ||
                 prim.find('{') != std::string::npos) {
        report(ErrorKind::InvalidPrimPath,
               "invalid prim path <" + prim + "> in the " + arc + " on " + composing,
               {{"arc", arc}, {"prim_path", prim}, {"site_path", composing}});
        continue;
      }
      if (!has_spec(target_stack, prim)) {
        report(ErrorKind::UnresolvedPrimPath,
               "prim <" + prim + "> not found in " + layer_name(target_stack) + " for the " + arc +
                   " on " + composing,
               {{"arc", arc},
                {"target_layer", layer_name(target_stack)},
                {"prim_path", prim},
                {"introduced_by", a.layer->path},
                {"site_path", composing}});
        continue;
      }
      auto target = map(nodes[ni], site);
      IndexNode n{target_stack, prim, kind, -1, mapping(prim, target.value_or(composing)), false};
      int k = add_node(nodes, ni, std::move(n), composing);
      if (k >= 0) work.push_back(k);
    }
  }

  void expand_class_arcs(std::vector<IndexNode>& nodes, int ni, ArcKind kind,
                         const std::vector<std::string>& paths, const std::string& composing,
                         std::vector<int>& work) {
    std::string site = nodes[ni].path;
    for (auto& raw : paths) {
      auto p = make_absolute(raw, strip_variants(site));
      std::string arc = kind == ArcKind::Inherit ? "inherit" : "specialize";
      if (!p || !is_valid_path(*p) || is_property_path(*p) || *p == "/") {
        report(ErrorKind::InvalidPrimPath,
               "invalid prim path <" + raw + "> in the " + arc + " on " + composing,
               {{"arc", arc}, {"prim_path", raw}, {"site_path", composing}});
        continue;
      }
      auto target = map(nodes[ni], site);
      IndexNode n{nodes[ni].stack, *p, kind, -1, mapping(*p, target.value_or(composing)), false};
      int k = add_node(nodes, ni, std::move(n), composing);
      if (k >= 0) work.push_back(k);
    }
  }

  // The node numbers of `nodes` in strength order.
  static std::vector<int> strength_order(const std::vector<IndexNode>& nodes) {
    std::vector<std::vector<int>> kids(nodes.size());
    for (int i = 1; i < static_cast<int>(nodes.size()); ++i) {
      if (nodes[i].parent >= 0) kids[nodes[i].parent].push_back(i);
    }
    for (auto& k : kids) {
      std::stable_sort(k.begin(), k.end(), [&](int a, int b) {
        if (nodes[a].arc != nodes[b].arc) return arc_rank(nodes[a].arc) < arc_rank(nodes[b].arc);
        return !nodes[a].ancestral && nodes[b].ancestral;  // direct arcs first
      });
    }
    std::vector<int> order, deferred, stack{0};
    auto walk = [&](std::vector<int>& out, std::vector<int> st, bool defer) {
      while (!st.empty()) {
        int n = st.back();
        st.pop_back();
        out.push_back(n);
        for (auto it = kids[n].rbegin(); it != kids[n].rend(); ++it) {
          if (defer && nodes[*it].arc == ArcKind::Specialize) continue;
          st.push_back(*it);
        }
      }
    };
    walk(order, stack, true);
    // specializes are weaker than everything else of the prim
    for (int n : std::vector<int>(order)) {
      for (int k : kids[n]) {
        if (nodes[k].arc == ArcKind::Specialize) walk(deferred, {k}, false);
      }
    }
    order.insert(order.end(), deferred.begin(), deferred.end());
    return order;
  }

  std::vector<std::pair<std::string, std::string>> find_selections(
      const std::vector<IndexNode>& nodes, const std::string& set) {
    for (int n : strength_order(nodes)) {
      for (auto& l : layers(nodes[n].stack)) {
        const PrimSpec* sp = l->find(nodes[n].path);
        if (!sp) continue;
        for (auto& [k, v] : sp->variant_selection) {
          if (k == set) return {{k, v}};
        }
      }
    }
    return {};
  }

  // Builds the index of `name` below prim `pi`.
  std::expected<int, std::string> compose_child(int pi, const std::string& name) {
    std::string path = child_path(s_.prims_[pi].path, name);
    std::vector<IndexNode> nodes;
    const auto& parent_order = s_.prims_[pi].nodes;  // strength order, parents by position
    for (auto& pn : parent_order) {
      IndexNode n = pn;
      n.path = child_path(pn.path, name);
      n.ancestral = n.arc != ArcKind::Root;
      nodes.push_back(std::move(n));
    }
    std::vector<int> work;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) work.push_back(i);
    std::vector<int> variant_work;
    // the specs of each node, strongest layer first, looked up once
    std::vector<std::vector<const PrimSpec*>> node_specs;
    for (;;) {
      while (!work.empty()) {
        if (nodes.size() > kMaxComposedPrims)
          return std::unexpected("composition of " + root_file_ + " exceeds 1000000 prims at " +
                                 path);
        int ni = work.back();
        work.pop_back();
        ListOp inherits, specializes;
        ListEdits<LocatedArc> none;
        std::vector<std::string> inh, spc;
        std::vector<LocatedArc> refs, pays;
        bool any = false, variants = false;
        const auto& ls = layers(nodes[ni].stack);
        if (node_specs.size() < nodes.size()) node_specs.resize(nodes.size());
        std::vector<const Layer*> spec_layers;
        for (auto& l : ls) {
          if (const PrimSpec* sp = l->find(nodes[ni].path)) {
            node_specs[ni].push_back(sp);
            spec_layers.push_back(l.get());
          }
        }
        for (std::size_t k = node_specs[ni].size(); k-- > 0;) {
          const PrimSpec* sp = node_specs[ni][k];
          const Layer* layer = spec_layers[k];
          any = true;
          sp->inherits.apply(inh);
          sp->specializes.apply(spc);
          apply_edits(refs, locate(sp->references, layer));
          apply_edits(pays, locate(sp->payloads, layer));
          variants |= !sp->variant_set_names.empty() || !sp->variant_sets.empty();
        }
        if (!any) continue;
        expand_class_arcs(nodes, ni, ArcKind::Inherit, inh, path, work);
        expand_refs(nodes, ni, ArcKind::Reference, refs, path, work);
        expand_refs(nodes, ni, ArcKind::Payload, pays, path, work);
        expand_class_arcs(nodes, ni, ArcKind::Specialize, spc, path, work);
        if (variants) variant_work.push_back(ni);
      }
      if (variant_work.empty()) break;
      // Variants wait until every other arc is in, so that a selection
      // authored anywhere in the index is seen.
      int ni = variant_work.front();
      variant_work.erase(variant_work.begin());
      std::vector<std::string> sets;
      const auto& ls = layers(nodes[ni].stack);
      for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
        const PrimSpec* sp = (*it)->find(nodes[ni].path);
        if (sp) sp->variant_set_names.apply(sets);
      }
      if (sets.empty()) {
        for (auto& l : ls) {
          const PrimSpec* sp = l->find(nodes[ni].path);
          if (!sp) continue;
          for (auto& [set, names] : sp->variant_sets) {
            if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
          }
        }
      }
      for (auto& set : sets) {
        auto sel = find_selections(nodes, set);
        if (sel.empty() || sel[0].second.empty()) continue;
        IndexNode n = nodes[ni];
        n.path = nodes[ni].path + "{" + set + "=" + sel[0].second + "}";
        n.arc = ArcKind::Variant;
        n.ancestral = false;
        int k = add_node(nodes, ni, std::move(n), path);
        if (k >= 0) work.push_back(k);
      }
    }
    // Reorder into strength order, renumbering parents.
    std::vector<int> order = strength_order(nodes);
    std::vector<int> pos(nodes.size(), -1);
    for (std::size_t i = 0; i < order.size(); ++i) pos[order[i]] = static_cast<int>(i);
    Stage::Prim prim;
    prim.path = path;
    for (int i : order) {
      IndexNode n = nodes[i];
      n.parent = n.parent >= 0 ? pos[n.parent] : -1;
      prim.nodes.push_back(std::move(n));
    }
    node_specs.resize(nodes.size());
    std::vector<const PrimSpec*> specs;  // strength order
    for (int i : order) specs.insert(specs.end(), node_specs[i].begin(), node_specs[i].end());
    prim.children = child_names(specs);
    prim.specifier = Specifier::Over;
    std::optional<bool> active;
    {
      for (const PrimSpec* sp : specs) {
        if (prim.specifier == Specifier::Over && sp->specifier != Specifier::Over)
          prim.specifier = sp->specifier;
        if (!active) {
          const Value* a = dict_find(sp->metadata, "active");
          if (a && a->is_scalar(Scalar::Bool)) active = a->ints()[0] != 0;
        }
      }
    }
    prim.active = active.value_or(true);
    int id = static_cast<int>(s_.prims_.size());
    s_.by_path_[path] = id;
    s_.prims_.push_back(std::move(prim));
    return id;
  }

  // Child names over the index's specs (strongest first), weakest opinion
  // first, with reorders.
  static std::vector<std::string> child_names(const std::vector<const PrimSpec*>& specs) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
      const PrimSpec* sp = *it;
      {
        for (auto& c : sp->children) {
          // a crate may list any token as a child: "" would name the parent
          // again (and compose it again, without end), "a/b" a grandchild
          if (!is_identifier(c)) continue;
          if (seen.insert(c).second) out.push_back(c);
        }
        if (!sp->child_order.empty()) {
          ListOp op;
          op.ordered = sp->child_order;
          op.apply(out);
        }
      }
    }
    return out;
  }

  Stage& s_;
  std::string root_file_;
  std::unordered_map<std::string, Loaded> cache_;
  std::unordered_map<std::string, std::string> by_asked_;  // asked path -> canonical key
  std::unordered_map<std::string, int> stack_by_root_;
};

std::expected<std::shared_ptr<Stage>, std::string> Stage::open(const std::string& path) {
  auto stage = std::make_shared<Stage>();
  stage->root_path_ = path;
  Composer c(*stage);
  auto r = c.run(path);
  if (!r) return std::unexpected(r.error());
  return stage;
}

const Stage::Prim* Stage::find(std::string_view path) const {
  auto it = by_path_.find(std::string(path));
  return it == by_path_.end() ? nullptr : &prims_[it->second];
}

bool Stage::has_prim(std::string_view path) const {
  return find(path) != nullptr;
}

std::vector<std::string> Stage::traverse() const {
  std::vector<std::string> out;
  std::vector<int> todo;
  auto push_children = [&](const Prim& p) {
    for (auto it = p.children.rbegin(); it != p.children.rend(); ++it) {
      auto f = by_path_.find(child_path(p.path, *it));
      if (f != by_path_.end()) todo.push_back(f->second);
    }
  };
  if (prims_.empty()) return out;
  push_children(prims_[0]);
  while (!todo.empty()) {
    const Prim& p = prims_[todo.back()];
    todo.pop_back();
    if (!p.active || p.specifier != Specifier::Def) continue;
    out.push_back(p.path);
    push_children(p);
  }
  return out;
}

std::vector<std::string> Stage::children(std::string_view path) const {
  const Prim* p = find(path);
  return p ? p->children : std::vector<std::string>{};
}

const std::vector<IndexNode>* Stage::prim_index(std::string_view path) const {
  const Prim* p = find(path);
  return p ? &p->nodes : nullptr;
}

Specifier Stage::specifier(std::string_view path) const {
  const Prim* p = find(path);
  return p ? p->specifier : Specifier::Over;
}

bool Stage::is_active(std::string_view path) const {
  const Prim* p = find(path);
  return p && p->active;
}

std::optional<std::string> Stage::type_name(std::string_view path) const {
  const Prim* p = find(path);
  if (!p) return std::nullopt;
  for (auto& n : p->nodes) {
    for (auto& l : stacks_[n.stack].layers) {
      const PrimSpec* sp = l->find(n.path);
      if (sp && !sp->type_name.empty()) return sp->type_name;
    }
  }
  return std::nullopt;
}

std::optional<Value> Stage::prim_metadata(std::string_view path, std::string_view key) const {
  const Prim* p = find(path);
  if (!p) return std::nullopt;
  for (auto& n : p->nodes) {
    for (auto& l : stacks_[n.stack].layers) {
      const PrimSpec* sp = l->find(n.path);
      if (!sp) continue;
      if (const Value* v = dict_find(sp->metadata, key)) return *v;
    }
  }
  return std::nullopt;
}

std::vector<std::string> Stage::api_schemas(std::string_view path) const {
  std::vector<std::string> out;
  const Prim* p = find(path);
  if (!p) return out;
  for (auto n = p->nodes.rbegin(); n != p->nodes.rend(); ++n) {
    const auto& ls = stacks_[n->stack].layers;
    for (auto l = ls.rbegin(); l != ls.rend(); ++l) {
      const PrimSpec* sp = (*l)->find(n->path);
      if (!sp) continue;
      const Value* v = dict_find(sp->metadata, "apiSchemas");
      if (v && v->form == Form::TokenListOp) v->list_op().apply(out);
    }
  }
  return out;
}

std::optional<Value> Stage::stage_metadata(std::string_view key) const {
  if (stacks_.empty()) return std::nullopt;
  for (auto& l : stacks_[0].layers) {
    if (const Value* v = dict_find(l->metadata, key)) return *v;
  }
  return std::nullopt;
}

std::string Stage::default_prim() const {
  if (stacks_.empty() || stacks_[0].layers.empty()) return {};
  return stacks_[0].layers[0]->default_prim();
}

std::vector<PropertyOpinion> Stage::property_opinions(std::string_view prop_path) const {
  std::vector<PropertyOpinion> out;
  if (!is_property_path(prop_path)) return out;
  std::string prim = prim_part(prop_path);
  std::string name(prop_path.substr(prim.size() + 1));
  const Prim* p = find(prim);
  if (!p) return out;
  for (int i = 0; i < static_cast<int>(p->nodes.size()); ++i) {
    const IndexNode& n = p->nodes[i];
    for (auto& l : stacks_[n.stack].layers) {
      const PrimSpec* sp = l->find(n.path);
      if (!sp) continue;
      auto it = sp->props.find(name);
      if (it != sp->props.end()) out.push_back({&it->second, l.get(), i});
    }
  }
  if (out.empty()) return out;
  bool attr = out[0].sdef->is_attribute;
  auto bad = std::find_if(out.begin(), out.end(),
                          [&](const PropertyOpinion& o) { return o.sdef->is_attribute != attr; });
  if (bad != out.end()) {
    std::string key = "12 " + std::string(prop_path);
    if (std::find(reported_.begin(), reported_.end(), key) == reported_.end()) {
      reported_.push_back(key);
      auto yn = [](bool b) { return std::string(b ? "true" : "false"); };
      errors_.push_back(
          CompositionError{ErrorKind::InconsistentPropertyType,
                           "property " + std::string(prop_path) +
                               " is an attribute in one layer and a relationship in another",
                           {{"property", std::string(prop_path)},
                            {"defining_layer", out[0].layer->path},
                            {"defining_path", p->nodes[out[0].node].path},
                            {"defining_is_attribute", yn(attr)},
                            {"conflicting_layer", bad->layer->path},
                            {"conflicting_path", p->nodes[bad->node].path},
                            {"conflicting_is_attribute", yn(!attr)},
                            {"composing", prim}}});
    }
    out.erase(
        std::remove_if(out.begin(), out.end(),
                       [&](const PropertyOpinion& o) { return o.sdef->is_attribute != attr; }),
        out.end());
  }
  return out;
}

bool Stage::has_property(std::string_view prop_path) const {
  return !property_opinions(prop_path).empty();
}

bool Stage::is_relationship(std::string_view prop_path) const {
  auto ops = property_opinions(prop_path);
  return !ops.empty() && !ops[0].sdef->is_attribute;
}

std::vector<std::string> Stage::property_names(std::string_view path) const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  const Prim* p = find(path);
  if (!p) return out;
  for (auto n = p->nodes.rbegin(); n != p->nodes.rend(); ++n) {
    const auto& ls = stacks_[n->stack].layers;
    for (auto l = ls.rbegin(); l != ls.rend(); ++l) {
      const PrimSpec* sp = (*l)->find(n->path);
      if (!sp) continue;
      for (auto& c : sp->properties) {
        if (seen.insert(c).second) out.push_back(c);
      }
      if (!sp->property_order.empty()) {
        ListOp op;
        op.ordered = sp->property_order;
        op.apply(out);
      }
    }
  }
  return out;
}

std::optional<AuthoredValue> Stage::attribute_default(std::string_view prop_path) const {
  for (auto& o : property_opinions(prop_path)) {
    if (!o.sdef->is_attribute) return std::nullopt;
    if (o.sdef->default_value.form == Form::Empty) continue;
    if (o.sdef->default_value.form == Form::Blocked) return std::nullopt;
    return AuthoredValue{o.sdef->default_value, o.layer};
  }
  return std::nullopt;
}

bool Stage::has_time_samples(std::string_view prop_path) const {
  for (auto& o : property_opinions(prop_path)) {
    if (o.sdef->has_time_samples) return true;
  }
  return false;
}

std::optional<std::string> Stage::attribute_type_name(std::string_view prop_path) const {
  for (auto& o : property_opinions(prop_path)) {
    if (!o.sdef->type_name.empty()) return o.sdef->type_name;
  }
  return std::nullopt;
}

std::optional<Value> Stage::property_metadata(std::string_view prop_path,
                                              std::string_view key) const {
  for (auto& o : property_opinions(prop_path)) {
    if (const Value* v = dict_find(o.sdef->metadata, key)) return *v;
  }
  return std::nullopt;
}

std::optional<std::string> Stage::map_to_stage(const Prim& p, int node,
                                               std::string_view path) const {
  const IndexNode& n = p.nodes[node];
  const auto& [src, dst] = mappings_[n.mapping];
  return replace_prefix(strip_variants(path), src, dst);
}

std::vector<std::string> Stage::targets(std::string_view prop_path) const {
  std::vector<std::string> out;
  auto ops = property_opinions(prop_path);
  if (ops.empty()) return out;
  const Prim* p = find(prim_part(prop_path));
  for (auto o = ops.rbegin(); o != ops.rend(); ++o) {
    const IndexNode& n = p->nodes[o->node];
    std::string anchor = strip_variants(n.path);
    auto conv = [&](const std::vector<std::string>& items) {
      std::vector<std::string> r;
      for (auto& raw : items) {
        auto abs = make_absolute(raw, anchor);
        auto mapped = abs ? map_to_stage(*p, o->node, *abs) : std::nullopt;
        if (mapped) {
          r.push_back(*mapped);
          continue;
        }
        std::string key = "10 " + std::string(prop_path) + " " + raw;
        if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) continue;
        reported_.push_back(key);
        errors_.push_back(
            CompositionError{ErrorKind::InvalidExternalTargetPath,
                             "target <" + raw + "> of " + std::string(prop_path) +
                                 " lies outside the arc root <" + mappings_[n.mapping].first + ">",
                             {{"is_connection", o->sdef->is_attribute ? "true" : "false"},
                              {"target", raw},
                              {"property", std::string(prop_path)},
                              {"layer", o->layer->path},
                              {"arc", std::string(arc_kind_name(n.arc))},
                              {"arc_root", mappings_[n.mapping].first},
                              {"composing", p->path}}});
      }
      return r;
    };
    const ListOp& src = o->sdef->targets;
    ListOp op;
    op.is_explicit = src.is_explicit;
    op.explicit_items = conv(src.explicit_items);
    op.added = conv(src.added);
    op.prepended = conv(src.prepended);
    op.appended = conv(src.appended);
    op.deleted = conv(src.deleted);
    op.ordered = conv(src.ordered);
    op.apply(out);
  }
  return out;
}

std::string Stage::resolve_asset(std::string_view asset, const Layer* layer) const {
  if (asset.empty()) return {};
  fs::path a{std::string(asset)};
  if (a.is_absolute()) return a.lexically_normal().string();
  std::string dir = anchor_dir(layer);
  if (dir.empty()) dir = fs::path(root_path_).parent_path().string();
  return (fs::path(dir) / a).lexically_normal().string();
}

}  // namespace usd_reader

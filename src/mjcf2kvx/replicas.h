#pragma once
// Names copied by `replicate` and the pass that rewrites references to them
// (internal). The body walk records, per table, the suffix of every copy of
// a template name; after the whole document is compiled, tendons,
// actuators, equalities, sensors and ignored pairs written against a
// template name become one entry per copy.

#include <string>
#include <unordered_map>
#include <vector>

#include "mjcf2kvx/convert.h"

namespace mjcf2kvx {

class ReplicaRegistry {
 public:
  enum Table { Bodies, Joints, Geoms, Sites, Tendons, Actuators, kTables };

  void record_suffix(Table t, const std::string& name, const std::string& suffix) {
    tables_[t][name].push_back(suffix);
  }
  // The link's name, then its joints, geoms and sites, then its children.
  void record_link_tree(const bsd::Link& link, const std::string& suffix);
  // The full suffixes of every final copy of `name`, through nested
  // replicates, the outermost copies varying slowest.
  std::vector<std::string> copy_suffixes(Table t, const std::string& name) const;
  // Whether any body, joint, geom or site was copied.
  bool any_copied() const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> tables_[kTables];
};

// Rewrites the references of `world` to copied names.
void expand_replicated_references(bsd::World& world, ReplicaRegistry& registry);

}  // namespace mjcf2kvx

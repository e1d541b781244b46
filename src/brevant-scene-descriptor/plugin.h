#pragma once
// Plug-in declarations carried by a world: the plug-ins it names and their
// configured instances.

#include <map>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

struct PluginInstance {
  std::string name;
  std::map<std::string, std::string> config;
  bool operator==(const PluginInstance&) const = default;
};

struct Plugin {
  std::string name;
  std::vector<PluginInstance> instances;
  bool operator==(const Plugin&) const = default;
};

struct Extension {
  std::map<std::string, Plugin> plugins;
  bool operator==(const Extension&) const = default;
};

KVX_RECORD(PluginInstance, KVX_REQ(name), KVX_REQ(config));
KVX_RECORD(Plugin, KVX_REQ(name), KVX_REQ(instances));
KVX_RECORD(Extension, KVX_REQ(plugins));

}  // namespace brevant_scene_descriptor

#pragma once
// The humanoid-like MJCF model of examples/humanoid.xml (a free torso, 21
// hinges, capsules from fromto, a floor, default classes, a fixed tendon, a
// joint equality, five motors and a standing keyframe), for tests and
// benchmarks. One file serves the Python demo, the tests and the benchmark.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#ifndef KAVEL_HUMANOID_XML
#error "KAVEL_HUMANOID_XML must name examples/humanoid.xml"
#endif

namespace mjcf2kvx::testing {

inline std::string humanoid_path() {
  return KAVEL_HUMANOID_XML;
}

inline std::string humanoid_xml() {
  std::ifstream in(humanoid_path(), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + humanoid_path());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace mjcf2kvx::testing

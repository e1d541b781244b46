#pragma once
// kvx JSON scene text for tests and benchmarks: the simulation options
// record with every field, and a World document around a hierarchy.

#include <string>
#include <string_view>

namespace kavelune::testing {

// A "simulate_option" value: time step, PGS with 100 iterations, pyramid
// friction with four directions, everything else off.
std::string simulate_option_json(double timestep = 0.002, std::string_view solver = "PGS");

// {"simulate_option": ..., "hierarchy": <hierarchy>, <extra>}; `extra` is
// inserted as further members when not empty.
std::string world_json(std::string_view hierarchy, double timestep = 0.002,
                       std::string_view extra = {});

}  // namespace kavelune::testing

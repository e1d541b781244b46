#pragma once
// For tests that compare runs of a helper binary (a probe sized by its
// arguments, since the shared pool can be sized only once per process): runs
// a shell command and returns what it wrote on stdout, with "exit status N"
// appended when it did not end cleanly, so a failed run never compares equal
// to a good one. Test-only.

#include <array>
#include <cstdio>
#include <string>

namespace kavel_utils::testing {

inline std::string command_output(const std::string& cmd) {
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = pclose(pipe);
  if (status != 0) out += "exit status " + std::to_string(status);
  return out;
}

}  // namespace kavel_utils::testing

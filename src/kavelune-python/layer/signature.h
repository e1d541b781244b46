#pragma once
// Text signatures as rows write them ("(path, *, threshold=0.1)") turned
// into what CPython's argument parser needs: an all-"O" format with "|" before
// the first optional and "$" before the first keyword-only parameter, the
// keyword list, and the documentation CPython splits into
// __text_signature__ and __doc__.

#include <string>
#include <string_view>
#include <vector>

namespace kavelune_python {

inline constexpr std::size_t kMaxParams = 16;

struct ParsedSignature {
  std::vector<std::string> names;
  std::vector<bool> optional;
  std::size_t positional = 0;  // parameters before "*"
  std::string format;          // e.g. "O|$OOOO:decompose"
  std::vector<char*> kwlist;   // names, then nullptr

  ParsedSignature() = default;
  ParsedSignature(const ParsedSignature&) = delete;
  ParsedSignature& operator=(const ParsedSignature&) = delete;
};

// Fills `out` from a signature; `callable` names the function in CPython's
// messages. A malformed signature is fatal (rows are constants).
void parse_signature(std::string_view callable, std::string_view signature, ParsedSignature& out);

// "name(sig)\n--\n\n" + body; for a method the signature gains "$self".
std::string compose_doc(std::string_view name, std::string_view signature, std::string_view body,
                        bool method);

}  // namespace kavelune_python

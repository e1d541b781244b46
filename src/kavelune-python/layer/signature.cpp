#include "kavelune-python/layer/signature.h"

#include "kavel-utils/fatal.h"

namespace kavelune_python {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits at commas outside brackets and quotes.
std::vector<std::string_view> split_params(std::string_view inner) {
  std::vector<std::string_view> out;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(trim(inner.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (!trim(inner.substr(start)).empty()) out.push_back(trim(inner.substr(start)));
  return out;
}

}  // namespace

void parse_signature(std::string_view callable, std::string_view signature, ParsedSignature& out) {
  if (signature.size() < 2 || signature.front() != '(' || signature.back() != ')') {
    kavel_utils::fatal("malformed text signature for {}: {}", callable, signature);
  }
  bool keyword_only = false;
  bool saw_optional = false;
  std::string format;
  out.positional = 0;
  for (std::string_view p : split_params(signature.substr(1, signature.size() - 2))) {
    if (p == "*") {
      // CPython wants "|" before "$": keyword-only parameters are optional.
      keyword_only = true;
      if (!saw_optional) format += '|';
      saw_optional = true;
      format += '$';
      continue;
    }
    const std::size_t eq = p.find('=');
    const bool optional = eq != std::string_view::npos;
    const std::string_view name = trim(p.substr(0, eq));
    if (name.empty())
      kavel_utils::fatal("malformed text signature for {}: {}", callable, signature);
    if (optional && !saw_optional) {
      format += '|';
      saw_optional = true;
    }
    if (!optional && saw_optional && !keyword_only) {
      kavel_utils::fatal("required parameter after an optional one in {}{}", callable, signature);
    }
    format += 'O';
    out.names.emplace_back(name);
    out.optional.push_back(optional);
    if (!keyword_only) ++out.positional;
  }
  if (out.names.size() > kMaxParams) kavel_utils::fatal("too many parameters in {}", callable);
  out.format = format + ":" + std::string(callable);
  out.kwlist.clear();
  for (std::string& n : out.names) out.kwlist.push_back(n.data());
  out.kwlist.push_back(nullptr);
}

std::string compose_doc(std::string_view name, std::string_view signature, std::string_view body,
                        bool method) {
  std::string sig(signature);
  if (method) sig = sig == "()" ? "($self)" : "($self, " + sig.substr(1);
  std::string doc;
  doc.reserve(name.size() + sig.size() + body.size() + 5);
  doc.append(name).append(sig).append("\n--\n\n").append(body);
  return doc;
}

}  // namespace kavelune_python

#include "usd-reader/path.h"

namespace usd_reader {
namespace {

bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool ident_char(char c) {
  return ident_start(c) || (c >= '0' && c <= '9');
}

}  // namespace

bool is_identifier(std::string_view name) {
  if (name.empty() || !ident_start(name[0])) return false;
  for (char c : name) {
    if (!ident_char(c)) return false;
  }
  return true;
}

bool is_valid_path(std::string_view p) {
  if (p.empty() || p[0] != '/') return false;
  if (p == "/") return true;
  std::size_t i = 1;
  while (i < p.size()) {
    // one prim name
    std::size_t s = i;
    while (i < p.size() && ident_char(p[i])) ++i;
    if (!is_identifier(p.substr(s, i - s))) return false;
    // variant selections
    while (i < p.size() && p[i] == '{') {
      std::size_t e = p.find('}', i);
      if (e == std::string_view::npos) return false;
      std::string_view sel = p.substr(i + 1, e - i - 1);
      std::size_t eq = sel.find('=');
      if (eq == std::string_view::npos || !is_identifier(sel.substr(0, eq))) return false;
      i = e + 1;
      if (i < p.size() && p[i] != '{' && p[i] != '.' && p[i] != '/' && !ident_start(p[i]))
        return false;
      if (i < p.size() && ident_start(p[i])) break;  // child after a selection
    }
    if (i >= p.size()) return true;
    if (p[i] == '/') {
      ++i;
      if (i >= p.size()) return false;
      continue;
    }
    if (p[i] == '.') {
      std::string_view prop = p.substr(i + 1);
      if (prop.empty()) return false;
      for (char c : prop) {
        if (!ident_char(c) && c != ':') return false;
      }
      return ident_start(prop[0]);
    }
    if (!ident_start(p[i])) return false;
  }
  return true;
}

bool is_property_path(std::string_view p) {
  std::size_t close = p.rfind('}');
  std::size_t dot = p.find('.', close == std::string_view::npos ? 0 : close);
  return dot != std::string_view::npos;
}

std::string prim_part(std::string_view p) {
  std::size_t close = p.rfind('}');
  std::size_t dot = p.find('.', close == std::string_view::npos ? 0 : close);
  return std::string(dot == std::string_view::npos ? p : p.substr(0, dot));
}

std::optional<std::string> parent_path(std::string_view p) {
  if (p == "/" || p.empty()) return std::nullopt;
  std::string prim = prim_part(p);
  if (prim.size() != p.size()) return prim;
  if (prim.back() == '}') {
    std::size_t open = prim.rfind('{');
    if (open == std::string::npos || open == 0) return std::nullopt;
    return prim.substr(0, open);
  }
  std::size_t cut = prim.find_last_of("/}");
  if (cut == std::string::npos) return std::nullopt;  // a relative name has no parent here
  if (cut == 0) return std::string("/");
  return prim.substr(0, prim[cut] == '}' ? cut + 1 : cut);
}

std::string child_path(std::string_view parent, std::string_view name) {
  std::string out(parent);
  if (parent != "/" && parent.back() != '}') out += '/';
  out += name;
  return out;
}

std::string property_path(std::string_view prim, std::string_view name) {
  std::string out(prim);
  out += '.';
  out += name;
  return out;
}

std::string_view prim_name(std::string_view p) {
  std::size_t cut = p.find_last_of("/}");
  if (cut == std::string_view::npos) return p;
  return p.substr(cut + 1);
}

std::string strip_variants(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '{') {
      std::size_t e = p.find('}', i);
      if (e == std::string_view::npos) break;
      i = e;
      if (i + 1 < p.size() && p[i + 1] != '/' && p[i + 1] != '.' && p[i + 1] != '{') out += '/';
      continue;
    }
    out += p[i];
  }
  return out;
}

std::optional<std::string> replace_prefix(std::string_view p, std::string_view from,
                                          std::string_view to) {
  if (from == "/") {
    if (p.empty() || p[0] != '/') return std::nullopt;
    if (to == "/") return std::string(p);
    if (p == "/") return std::string(to);
    std::string out(to);
    if (p[1] == '.') {
      out += p.substr(1);
    } else {
      out += p;
    }
    return out;
  }
  if (p.size() < from.size() || p.substr(0, from.size()) != from) return std::nullopt;
  if (p.size() > from.size()) {
    char next = p[from.size()];
    if (next != '/' && next != '.' && next != '{') return std::nullopt;
  }
  std::string out(to);
  std::string_view rest = p.substr(from.size());
  if (to == "/" && !rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  if (to == "/" && !rest.empty() && rest[0] != '/') {
    if (rest[0] == '.') return std::nullopt;  // a property of the pseudo-root
  }
  out += rest;
  return out;
}

std::optional<std::string> make_absolute(std::string_view p, std::string_view anchor) {
  if (!p.empty() && p[0] == '/') return std::string(p);
  std::string base(anchor);
  while (!p.empty()) {
    if (p.substr(0, 3) == "../") {
      auto up = parent_path(base);
      if (!up) return std::nullopt;
      base = *up;
      p.remove_prefix(3);
    } else if (p == "..") {
      auto up = parent_path(base);
      if (!up) return std::nullopt;
      return *up;
    } else if (p.substr(0, 2) == "./") {
      p.remove_prefix(2);
    } else if (p[0] == '.') {
      return base + std::string(p);
    } else {
      return child_path(base, p);
    }
  }
  return base;
}

int path_depth(std::string_view p) {
  std::string s = strip_variants(prim_part(p));
  int n = 0;
  for (char c : s) n += c == '/';
  return s == "/" ? 0 : n;
}

}  // namespace usd_reader

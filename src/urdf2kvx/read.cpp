#include "urdf2kvx/read.h"

#include <algorithm>
#include <vector>

#include <pugixml.hpp>

#include "brevant-scene-descriptor/reflect/source.h"
#include "mjcf-parser/engine.h"

namespace urdf {

namespace {

SourcePos position_of(std::string_view src, std::size_t at) {
  SourcePos p{1, 1};
  for (std::size_t i = 0; i < at && i < src.size(); ++i) {
    if (src[i] == '\n' || (src[i] == '\r' && (i + 1 >= src.size() || src[i + 1] != '\n'))) {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

ReadFailure reader_failure(SourcePos at, std::string_view message) {
  return {"Reader: " + std::to_string(at.line) + ":" + std::to_string(at.column) + " " +
              std::string(message),
          at};
}

std::string_view prefix_of(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

// Whether every "&...;" in `s` is a predefined entity or a valid character
// reference; `bad` receives the first that is not.
bool references_valid(std::string_view s, std::string& bad) {
  for (std::size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i + 1)) {
    const std::size_t end = s.find(';', i);
    const std::string_view ref =
        s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
    bool ok = end != std::string_view::npos;
    if (ok && !(ref == "lt" || ref == "gt" || ref == "amp" || ref == "apos" || ref == "quot")) {
      ok = ref.size() > 1 && ref[0] == '#';
      if (ok) {
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        unsigned long cp = 0;
        ok = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
          int d = (c >= '0' && c <= '9')          ? c - '0'
                  : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                  : -1;
          if (d < 0) ok = false;
          cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d < 0 ? 0 : d);
        }
        ok = ok && cp != 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
      }
    }
    if (!ok) {
      bad = std::string(ref.substr(0, 32));
      return false;
    }
  }
  return true;
}

// The well-formedness rules the DOM parser leaves out: repeated attributes,
// undeclared namespace prefixes and unknown references. One pass over the
// whole tree with an explicit stack, so that no nesting depth recurses.
std::optional<ReadFailure> check_tree(std::string_view src, pugi::xml_node root) {
  struct Frame {
    pugi::xml_node node;
    bool leaving;       // the element's end: its prefixes go out of scope
    std::size_t scope;  // prefixes declared before the element
  };
  std::vector<std::string_view> prefixes;  // in scope, innermost last
  std::vector<Frame> stack{{root, false, 0}};
  std::vector<std::string_view> names;
  std::vector<pugi::xml_node> children;
  std::string bad;
  auto at = [&](pugi::xml_node n) {
    const std::ptrdiff_t off = n.offset_debug();
    return position_of(src, off > 0 ? static_cast<std::size_t>(off - 1) : 0);
  };
  auto bound = [&](std::string_view p) {
    return p.empty() || p == "xml" || p == "xmlns" ||
           std::find(prefixes.begin(), prefixes.end(), p) != prefixes.end();
  };
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    const pugi::xml_node n = f.node;
    if (f.leaving) {
      prefixes.resize(f.scope);
      continue;
    }
    if (n.type() == pugi::node_pcdata) {
      if (!references_valid(n.value(), bad))
        return reader_failure(at(n.parent()), "Undefined entity `" + bad + "`");
      continue;
    }
    if (n.type() != pugi::node_element) continue;
    names.clear();
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (std::find(names.begin(), names.end(), name) != names.end())
        return reader_failure(at(n), "Duplicate attribute `" + std::string(name) + "`");
      names.push_back(name);
      if (!references_valid(a.value(), bad))
        return reader_failure(at(n), "Undefined entity `" + bad + "`");
    }
    stack.push_back({n, true, prefixes.size()});
    for (const std::string_view name : names)
      if (name.starts_with("xmlns:")) prefixes.push_back(name.substr(6));
    if (!bound(prefix_of(n.name())))
      return reader_failure(at(n), "Element " + std::string(n.name()) + " prefix is unbound");
    for (const std::string_view name : names) {
      if (!name.starts_with("xmlns:") && !bound(prefix_of(name)))
        return reader_failure(at(n), "Attribute " + std::string(name) + " prefix is unbound");
    }
    children.clear();
    for (pugi::xml_node c : n.children()) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false, 0});
  }
  return std::nullopt;
}

// "<limit> of joint `j2`": the element, with its own name attribute when it
// has one, and the nearest named element around it (the root aside).
std::string describe_element(pugi::xml_node node) {
  if (!node) return {};
  auto named = [](pugi::xml_node n) {
    std::string out = "<" + std::string(n.name()) + ">";
    if (const pugi::xml_attribute a = n.attribute("name"))
      out += " `" + std::string(a.value()) + "`";
    return out;
  };
  std::string out = named(node);
  for (pugi::xml_node p = node.parent(); p && p.parent() && p.parent().type() == pugi::node_element;
       p = p.parent()) {
    if (const pugi::xml_attribute a = p.attribute("name")) {
      out += " of " + std::string(p.name()) + " `" + a.value() + "`";
      break;
    }
  }
  return out;
}

}  // namespace

std::expected<Robot, ReadFailure> read_robot_xml(std::string_view xml) {
  pugi::xml_document doc;
  // Attribute values keep their white space as written: vector texts are
  // split at every kind of blank, and their messages quote them unchanged.
  constexpr unsigned kFlags = pugi::parse_cdata | pugi::parse_eol;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), kFlags, pugi::encoding_utf8);
  if (!parsed) {
    const SourcePos at =
        position_of(xml, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, parsed.offset)));
    if (parsed.status == pugi::status_no_document_element)
      return std::unexpected(reader_failure(at, "Unexpected end of stream: no root element found"));
    return std::unexpected(reader_failure(at, parsed.description()));
  }
  const pugi::xml_node root = doc.document_element();
  if (!root)
    return std::unexpected(reader_failure(position_of(xml, xml.size()),
                                          "Unexpected end of stream: no root element found"));
  if (auto bad = check_tree(xml, root)) return std::unexpected(std::move(*bad));

  mjcf_parser::XmlReadPolicy policy;
  policy.lists_stop_at_text = true;
  policy.skip_silently = true;
  policy.event_text_values = true;
  policy.source = xml;
  Robot robot;
  auto r = mjcf_parser::read_xml_element(robot_desc(), root, &robot, policy);
  if (!r) {
    auto& f = r.error();
    return std::unexpected(ReadFailure{f.bare ? std::move(f.message) : "Custom: " + f.message, f.at,
                                       describe_element(f.node)});
  }
  return robot;
}

std::expected<Robot, ReadFailure> read_urdf(std::string_view bytes) {
  if (!brevant_scene_descriptor::reflect::check_utf8(bytes, nullptr))
    return std::unexpected(ReadFailure{"URDF buffer is not valid UTF-8", {}});
  return read_robot_xml(bytes);
}

}  // namespace urdf

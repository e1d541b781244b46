#include "mjcf-parser/engine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "kavel-utils/text.h"

namespace mjcf_parser {

namespace {

using Seg = MjcfPathContext::Seg;

bool is_text_node(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

int find_attribute(const RecordDesc& d, std::string_view name) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const std::string_view k = d.fields[i].key;
    if (k.size() == name.size() + 1 && k[0] == '@' &&
        std::memcmp(k.data() + 1, name.data(), name.size()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int find_child(const RecordDesc& d, std::string_view name) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const std::string_view k = d.fields[i].key;
    if (k == name && !k.empty() && k[0] != '@' && k[0] != '$') return static_cast<int>(i);
  }
  return -1;
}

// The short text of a live path (see format_mjcf_element_path).
std::string render(std::span<const Seg> path) {
  if (path.empty()) return ".";
  const Seg* attr = nullptr;
  auto attr_text = [](const Seg& s) {
    std::string out;
    if (s.kind == Seg::Kind::Attr) out += '@';
    out += s.text;
    return out;
  };
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it->kind == Seg::Kind::Index) continue;
    if (it->kind == Seg::Kind::Attr ||
        (it->kind == Seg::Kind::Key && !it->text.empty() && it->text[0] == '@')) {
      if (!attr) attr = &*it;
      continue;
    }
    std::string out(it->text);
    if (attr) out += attr_text(*attr);
    return out;
  }
  if (attr) return attr_text(*attr);
  std::string out = "[";
  out += std::to_string(path.back().index);
  out += ']';
  return out;
}

// Whether `node` carries the XML Schema instance attribute `nil` set to true
// ("true" or "1"), its prefix bound to that namespace here or above.
bool nil_attribute(pugi::xml_node node) {
  constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name = a.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "nil") continue;
    const std::string_view v = a.value();
    if (v != "true" && v != "1") continue;
    std::string decl = "xmlns:";
    decl += name.substr(0, colon);
    for (pugi::xml_node n = node; n; n = n.parent()) {
      const pugi::xml_attribute ns = n.attribute(decl.c_str());
      if (ns) {
        if (std::string_view(ns.value()) == kXsi) return true;
        break;
      }
    }
  }
  return false;
}

// Keeps the nesting depth of one element read.
struct Depth {
  int& d;
  ~Depth() { --d; }
};

}  // namespace

std::string invalid_type_string(std::string_view text, std::string_view expected) {
  std::string out = "invalid type: string ";
  kavel_utils::append_debug_str(out, text);
  out += ", expected ";
  out += expected;
  return out;
}

std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += found;
  if (names.empty()) return out + "`, there are no variants";
  out += "`, expected ";
  if (names.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

MjcfPath MjcfPathContext::owned_path() const {
  MjcfPath out;
  out.reserve(path_.size());
  for (const Seg& s : path_) {
    switch (s.kind) {
      case Seg::Kind::Key:
        out.push_back(MjcfPathSegment::key(std::string(s.text)));
        break;
      case Seg::Kind::Attr: {
        std::string key = "@";
        key += s.text;
        out.push_back(MjcfPathSegment::key(std::move(key)));
      } break;
      case Seg::Kind::Index:
        out.push_back(MjcfPathSegment::at(s.index));
        break;
      case Seg::Kind::Variant:
        out.push_back(MjcfPathSegment::variant(std::string(s.text)));
        break;
    }
  }
  return out;
}

void MjcfPathContext::fail(std::string message) {
  throw MjcfReadFailure{std::move(message), owned_path(),    false,
                        position(current_), current_.name(), current_};
}

void MjcfPathContext::fail_bare(std::string message) {
  throw MjcfReadFailure{std::move(message), owned_path(),    true,
                        position(current_), current_.name(), current_};
}

SourcePos MjcfPathContext::position(pugi::xml_node node) {
  const std::string_view src = policy.source;
  if (src.empty() || !node) return {};
  const std::ptrdiff_t name_at = node.offset_debug();
  if (name_at <= 0 || static_cast<std::size_t>(name_at) > src.size()) return {};
  const std::size_t at = static_cast<std::size_t>(name_at) - 1;  // the "<"
  if (line_starts_.empty()) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < src.size(); ++i) {
      if (src[i] == '\n' || (src[i] == '\r' && (i + 1 == src.size() || src[i + 1] != '\n')))
        line_starts_.push_back(i + 1);
    }
  }
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), at);
  const std::size_t line = static_cast<std::size_t>(it - line_starts_.begin());
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(at - *(it - 1) + 1)};
}

std::string element_event_text(MjcfPathContext& ctx, pugi::xml_node node) {
  std::string out = "start of element ";
  out += node.name();
  out += " [attributes";
  std::string scratch;
  for (pugi::xml_attribute a : node.attributes()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    out += ctx.decode(a.value(), scratch);
    out += '"';
  }
  out += ']';
  return out;
}

namespace {

// Keeps the innermost element of a read for failure positions.
struct Current {
  pugi::xml_node& slot;
  pugi::xml_node saved;
  Current(pugi::xml_node& s, pugi::xml_node n) : slot(s), saved(s) { slot = n; }
  ~Current() { slot = saved; }
};

}  // namespace

std::expected<void, MjcfReadFailure> read_xml_element(const RecordDesc& desc, pugi::xml_node root,
                                                      void* out, const XmlReadPolicy& policy) {
  MjcfPathContext ctx;
  ctx.policy = policy;
  try {
    ctx.read_record(desc, root, out);
  } catch (MjcfReadFailure& f) {
    return std::unexpected(std::move(f));
  }
  return {};
}

void MjcfPathContext::fail_invalid_type_text(std::string_view raw, std::string_view expected) {
  fail(invalid_type_string(raw, expected));
}

void MjcfPathContext::enter(pugi::xml_node) {
  if (++depth_ > kMaxDepth) {
    --depth_;
    fail("element nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
}

std::string_view MjcfPathContext::decode(std::string_view raw, std::string& out) {
  if (raw.find('&') == std::string_view::npos) return raw;
  out.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    const char ch = raw[i];
    if (ch != '&') {
      out += ch;
      ++i;
      continue;
    }
    const std::size_t end = raw.find(';', i);
    const std::string_view ref =
        raw.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
    auto bad = [&]() -> std::string {
      std::string s = "invalid escape `&";
      s += end == std::string_view::npos ? raw.substr(i + 1) : ref;
      s += end == std::string_view::npos ? "`" : ";`";
      return s;
    };
    if (end == std::string_view::npos) fail(bad());
    if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "amp")
      out += '&';
    else if (ref == "apos")
      out += '\'';
    else if (ref == "quot")
      out += '"';
    else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      const auto r =
          std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (digits.empty() || r.ec != std::errc{} || r.ptr != digits.data() + digits.size() ||
          cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        fail(bad());
      // UTF-8 encoding of the code point.
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
      } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
      }
    } else {
      fail(bad());
    }
    i = end + 1;
  }
  return out;
}

std::optional<std::string> MjcfPathContext::source_tag_of(pugi::xml_node n) {
  for (; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    const pugi::xml_attribute tag = n.attribute("__info");
    if (!tag) continue;
    std::string scratch;
    try {
      return std::string(decode(tag.value(), scratch));
    } catch (const MjcfReadFailure&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void MjcfPathContext::record_ignored(Seg last) {
  if (policy.skip_silently) return;
  path_.push_back(last);
  std::string text = render(path_);
  path_.pop_back();
  if (text.find("__info") != std::string::npos) return;
  auto own = source_tag_of(current_);
  ignored.push_back({std::move(text), own ? std::move(own) : current_info});
}

void MjcfPathContext::skip_element(pugi::xml_node node) {
  if (policy.skip_silently) return;
  enter(node);
  Depth d{depth_};
  Current cur{current_, node};
  auto g = push_key(node.name());
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name = a.name();
    if (name == "__info") {
      current_info = std::string(decode(a.value(), scratch_));
      continue;
    }
    record_ignored({Seg::Kind::Attr, name, 0});
  }
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element)
      skip_element(child);
    else if (is_text_node(child))
      record_ignored({Seg::Kind::Key, "$text", 0});
  }
  std::string text = render(path_);
  if (text.find("__info") != std::string::npos) return;
  // Its own tag, not that of the last element inside it.
  auto own = source_tag_of(node);
  ignored.push_back({std::move(text), own ? std::move(own) : current_info});
}

pugi::xml_node MjcfPathContext::read_list(const FieldDesc& f, pugi::xml_node first, void* out) {
  auto g = push_key(f.key);
  std::uint64_t i = 0;
  if (policy.lists_stop_at_text) {
    // Gathers past other elements; a text among the siblings ends the list
    // and is returned.
    const std::string_view name = first.name();
    for (pugi::xml_node n = first; n; n = n.next_sibling()) {
      if (is_text_node(n)) return n;
      if (n.type() != pugi::node_element || name != n.name()) continue;
      auto gi = push_index(i++);
      read_element_value(*f.codec->inner, n, f.codec->emplace(out));
    }
    return {};
  }
  for (pugi::xml_node n = first; n; n = n.next_sibling(first.name())) {
    auto gi = push_index(i++);
    read_element_value(*f.codec->inner, n, f.codec->emplace(out));
  }
  return {};
}

void MjcfPathContext::read_value_list(const RecordDesc& desc, const FieldDesc& f,
                                      pugi::xml_node first, void* out) {
  auto g = push_key(f.key);
  std::uint64_t i = 0;
  for (pugi::xml_node n = first; n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (find_child(desc, n.name()) >= 0) continue;
    } else if (!is_text_node(n)) {
      continue;
    }
    auto gi = push_index(i++);
    // A child of no accepted kind is itself at fault: its failure carries
    // its own position, not its parent's.
    Current cur{current_, n.type() == pugi::node_element ? n : current_};
    read_element_value(*f.codec->inner, n, f.codec->emplace(out));
  }
}

void MjcfPathContext::read_record(const RecordDesc& desc, pugi::xml_node node, void* out) {
  enter(node);
  Depth d{depth_};
  Current cur{current_, node};
  if (desc.where_field >= 0)
    *static_cast<SourcePos*>(desc.fields[desc.where_field].at(out)) = position(node);
  std::uint64_t seen = 0;
  std::uint64_t closed = 0;  // lists that stopped at a text already passed
  std::array<pugi::xml_node, 64> stops{};
  auto take = [&](const FieldDesc& f) {
    const std::uint64_t bit = std::uint64_t{1} << f.slot;
    if (seen & bit) fail("duplicate field `" + std::string(f.key) + "`");
    seen |= bit;
  };
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name = a.name();
    const int fi = find_attribute(desc, name);
    if (fi < 0) {
      record_ignored({Seg::Kind::Attr, name, 0});
      continue;
    }
    const FieldDesc& f = desc.fields[fi];
    take(f);
    auto g = push({Seg::Kind::Attr, name, 0});
    void* member = f.at(out);
    read_text_value(*f.codec, a.value(), member);
    if (fi == desc.info_field) current_info = *static_cast<const std::string*>(member);
  }
  for (pugi::xml_node child : node.children()) {
    const bool element = child.type() == pugi::node_element;
    if (!element && !is_text_node(child)) continue;
    const int fi = element ? find_child(desc, child.name()) : -1;
    if (fi >= 0) {
      const FieldDesc& f = desc.fields[fi];
      if (f.codec->kind == CodecKind::List) {
        const std::uint64_t bit = std::uint64_t{1} << f.slot;
        if (closed & bit) {
          Current at{current_, child};
          fail("duplicate field `" + std::string(f.key) + "`");
        }
        if (seen & bit) continue;  // gathered at its first occurrence
        seen |= bit;
        stops[f.slot] = read_list(f, child, f.at(out));
        continue;
      }
      {
        // A second element for a single field is at fault, not its parent.
        Current at{current_, child};
        take(f);
      }
      auto g = push_key(f.key);
      read_element_value(*f.codec, child, f.at(out));
      continue;
    }
    if (!element && policy.lists_stop_at_text) {
      for (std::size_t k = 0; k < stops.size(); ++k)
        if (stops[k] && stops[k] == child) closed |= std::uint64_t{1} << k;
    }
    if (desc.value_field >= 0) {
      const FieldDesc& f = desc.fields[desc.value_field];
      const std::uint64_t bit = std::uint64_t{1} << f.slot;
      if (seen & bit) continue;
      seen |= bit;
      read_value_list(desc, f, child, f.at(out));
      continue;
    }
    if (element)
      skip_element(child);
    else
      record_ignored({Seg::Kind::Key, "$text", 0});
  }
  for (const FieldDesc& f : desc.fields) {
    if (f.required && !(seen & (std::uint64_t{1} << f.slot)))
      fail("missing field `" + std::string(f.key) + "`");
  }
}

void MjcfPathContext::read_text_value(const Codec& c, std::string_view raw, void* out) {
  switch (c.kind) {
    case CodecKind::Scalar:
      c.parse(*this, decode(raw, scratch_), out);
      return;
    case CodecKind::Optional:
    case CodecKind::Newtype:
      read_text_value(*c.inner, raw, c.emplace(out));
      return;
    default:
      fail(invalid_type_string(decode(raw, scratch_), c.expected));
  }
}

void MjcfPathContext::read_element_value(const Codec& c, pugi::xml_node node, void* out) {
  switch (c.kind) {
    case CodecKind::Scalar: {
      // An element read as a value: its text content (the element's own
      // attributes carry nothing for a value).
      Current cur{current_, node};
      std::string text;
      for (pugi::xml_node n : node.children()) {
        if (n.type() == pugi::node_element) {
          if (policy.event_text_values)
            fail_bare("Expected end of element but got " + element_event_text(*this, n));
          fail("invalid type: map, expected " + std::string(c.expected));
        }
        if (is_text_node(n)) text += n.value();
      }
      std::string decoded(decode(text, scratch_));
      if (policy.event_text_values) {
        constexpr std::string_view kBlank = " \t\r\n";
        const std::size_t b = decoded.find_first_not_of(kBlank);
        decoded = b == std::string::npos
                      ? std::string()
                      : decoded.substr(b, decoded.find_last_not_of(kBlank) - b + 1);
      }
      c.parse(*this, decoded, out);
      return;
    }
    case CodecKind::Record:
      read_record(c.record(), node, out);
      return;
    case CodecKind::Optional:
      // A nil child, or any child of a nil element, is absent and skipped
      // with its whole content.
      if (nil_attribute(node) || nil_attribute(node.parent())) return;
      read_element_value(*c.inner, node, c.emplace(out));
      return;
    case CodecKind::Newtype:
      read_element_value(*c.inner, node, c.emplace(out));
      return;
    case CodecKind::Choice:
      c.choose(*this, node, out);
      return;
    case CodecKind::List:
      fail("invalid type: map, expected " + std::string(c.expected));
  }
}

}  // namespace mjcf_parser

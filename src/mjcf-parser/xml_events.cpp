#include "mjcf-parser/xml_events.h"

#include <algorithm>
#include <cctype>

namespace mjcf_parser::xml_events {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.' || c == ':';
}

// Whether `text` at `i` (a '&') begins "&name;", "&#digits;" or "&#xhex;".
bool reference_at(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    ++j;
    const bool hex = j < text.size() && text[j] == 'x';
    if (hex) ++j;
    const std::size_t start = j;
    while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j])) != 0
                                   : text[j] >= '0' && text[j] <= '9')) {
      ++j;
    }
    return j > start && j < text.size() && text[j] == ';';
  }
  const std::size_t start = j;
  while (j < text.size() && is_name_char(text[j])) ++j;
  return j > start && j < text.size() && text[j] == ';';
}

// The end of a tag starting at `from` (just after '<'): the offset of its
// closing '>' outside quoted values, or npos.
std::size_t tag_end(std::string_view doc, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < doc.size(); ++i) {
    const char c = doc[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool Tokenizer::fail(Fault& fault, std::string text, std::size_t at) {
  fault.description = std::move(text);
  fault.position = at;
  pos_ = at;
  return false;
}

bool Tokenizer::next(Event& out, Fault& fault) {
  out = Event{};
  const std::size_t start = pos_;
  if (start >= doc_.size()) {
    if (!open_.empty()) {
      return fail(fault, "Unclosed element `" + std::string(open_.back()) + "`", doc_.size());
    }
    out.kind = EventKind::Eof;
    return true;
  }
  const std::string_view rest = doc_.substr(start);
  auto other_until = [&](std::string_view terminator, std::string_view what) {
    const std::size_t end = rest.find(terminator);
    if (end == std::string_view::npos) {
      return fail(fault, std::string(what) + " not terminated", doc_.size());
    }
    pos_ = start + end + terminator.size();
    out.kind = EventKind::Other;
    out.raw = doc_.substr(start, pos_ - start);
    return true;
  };
  if (rest[0] != '<') {
    const std::size_t end = std::min(rest.find('<'), rest.size());
    const std::string_view text = rest.substr(0, end);
    for (std::size_t i = text.find('&'); i != std::string_view::npos; i = text.find('&', i + 1)) {
      if (!reference_at(text, i)) return fail(fault, "Invalid reference", start + i);
    }
    pos_ = start + end;
    out.kind = EventKind::Other;
    out.raw = text;
    return true;
  }
  if (rest.starts_with("<!--")) return other_until("-->", "Comment");
  if (rest.starts_with("<![CDATA[")) return other_until("]]>", "CDATA");
  if (rest.starts_with("<?")) return other_until("?>", "Processing instruction");
  if (rest.starts_with("<!")) {
    // A document type: '>' ends it outside its internal subset.
    int depth = 0;
    for (std::size_t i = 2; i < rest.size(); ++i) {
      if (rest[i] == '[') ++depth;
      if (rest[i] == ']') --depth;
      if (rest[i] == '>' && depth <= 0) {
        pos_ = start + i + 1;
        out.kind = EventKind::Other;
        out.raw = rest.substr(0, i + 1);
        return true;
      }
    }
    return fail(fault, "DOCTYPE not terminated", doc_.size());
  }
  if (rest.starts_with("</")) {
    const std::size_t end = rest.find('>');
    if (end == std::string_view::npos) return fail(fault, "Unclosed end tag", doc_.size());
    std::string_view name = rest.substr(2, end - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    pos_ = start + end + 1;
    if (open_.empty()) {
      return fail(fault, "Unexpected end tag </" + std::string(name) + ">", pos_);
    }
    if (open_.back() != name) {
      return fail(
          fault,
          "Expecting </" + std::string(open_.back()) + "> found </" + std::string(name) + ">",
          pos_);
    }
    open_.pop_back();
    out.kind = EventKind::End;
    out.raw = rest.substr(0, end + 1);
    out.name = name;
    return true;
  }
  const std::size_t end = tag_end(rest, 1);
  if (end == std::string_view::npos) return fail(fault, "Unclosed tag", doc_.size());
  const bool empty = end >= 2 && rest[end - 1] == '/';
  const std::string_view body = rest.substr(1, (empty ? end - 1 : end) - 1);
  std::size_t n = 0;
  while (n < body.size() && !is_space(body[n]) && body[n] != '/') ++n;
  pos_ = start + end + 1;
  if (n == 0) return fail(fault, "Invalid tag name", pos_);
  out.kind = empty ? EventKind::Empty : EventKind::Start;
  out.raw = rest.substr(0, end + 1);
  out.name = body.substr(0, n);
  out.body = body;
  if (!empty) open_.push_back(out.name);
  return true;
}

bool AttributeReader::next(Attribute& out, AttributeFault* fault) {
  auto failed = [&](std::string text) {
    if (fault != nullptr) fault->text = std::move(text);
    pos_ = body_.size();
    return false;
  };
  while (pos_ < body_.size() && is_space(body_[pos_])) ++pos_;
  if (pos_ >= body_.size()) return false;
  const std::size_t name_pos = pos_;
  while (pos_ < body_.size() && !is_space(body_[pos_]) && body_[pos_] != '=') ++pos_;
  out.name = body_.substr(name_pos, pos_ - name_pos);
  out.position = name_pos;
  while (pos_ < body_.size() && is_space(body_[pos_])) ++pos_;
  if (pos_ >= body_.size() || body_[pos_] != '=' || out.name.empty()) {
    return failed("ExpectedEq(" + std::to_string(pos_) + ")");
  }
  ++pos_;
  while (pos_ < body_.size() && is_space(body_[pos_])) ++pos_;
  if (pos_ >= body_.size()) return failed("ExpectedValue(" + std::to_string(pos_) + ")");
  const char q = body_[pos_];
  if (q != '"' && q != '\'') return failed("UnquotedValue(" + std::to_string(pos_) + ")");
  const std::size_t close = body_.find(q, pos_ + 1);
  if (close == std::string_view::npos) {
    return failed("ExpectedQuote(" + std::to_string(pos_) + ", " +
                  std::to_string(static_cast<unsigned char>(q)) + ")");
  }
  out.quote = q;
  out.value = body_.substr(pos_ + 1, close - pos_ - 1);
  pos_ = close + 1;
  return true;
}

}  // namespace mjcf_parser::xml_events

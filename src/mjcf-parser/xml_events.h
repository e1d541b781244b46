#pragma once
// A minimal XML event tokenizer for the pre-parse. It yields each piece of
// markup or text with its raw bytes, checks that end tags match their start
// tags and that every `&` in text begins a reference, and reads a tag's
// attributes keeping their raw value text and byte offsets within the tag.
// It decodes nothing: the spliced text is read again by the element readers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mjcf_parser::xml_events {

enum class EventKind : std::uint8_t { Start, Empty, End, Other, Eof };

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view raw;   // the whole event as it stands in the document
  std::string_view name;  // Start, Empty, End: the element name
  std::string_view body;  // Start, Empty: the tag between `<` and `>` or `/>`
};

struct Fault {
  std::string description;
  std::size_t position = 0;  // byte offset in the document where reading stopped
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view doc) : doc_(doc) {}
  // The next event; a fault leaves the tokenizer unusable.
  bool next(Event& out, Fault& fault);
  // Bytes consumed so far: the end of the last event read.
  std::size_t position() const { return pos_; }
  // Names of the elements open at this point, outermost first.
  const std::vector<std::string_view>& open() const { return open_; }

 private:
  bool fail(Fault& fault, std::string text, std::size_t at);

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

struct Attribute {
  std::string_view name;
  std::string_view value;  // raw text between the quotes
  char quote = '"';
  std::size_t position = 0;  // of the name, within the tag body
};

// An attribute fault as "Kind(p)" or "Kind(p, q)", positions within the tag.
struct AttributeFault {
  std::string text;
};

class AttributeReader {
 public:
  // `body` is a tag body as Event::body gives it; `name_len` its name's length.
  AttributeReader(std::string_view body, std::size_t name_len) : body_(body), pos_(name_len) {}
  // The next attribute; false at the end or on a fault (then `fault` is set).
  bool next(Attribute& out, AttributeFault* fault);

 private:
  std::string_view body_;
  std::size_t pos_;
};

}  // namespace mjcf_parser::xml_events

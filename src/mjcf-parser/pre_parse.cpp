#include "mjcf-parser/pre_parse.h"

#include <memory>
#include <vector>

#include "kavel-utils/path/path.h"
#include "kavel-utils/utf8.h"
#include "mjcf-parser/xml_events.h"

namespace mjcf_parser {
namespace {

namespace xe = xml_events;
using std::filesystem::path;

// The state of one document being spliced. Included documents own their
// bytes and hold their include-stack entry until their loop ends.
struct Document {
  std::string owned;
  std::string_view text;
  bool root = false;
  std::optional<path> file;
  std::string suffix;  // " in: <path>" or empty
  std::size_t line = 1;
  std::size_t counted = 0;
  xe::Tokenizer tokens{{}};
  common_compiler::IncludeGuard guard;
};

std::string shown(const path& p) {
  return kavel_utils::utf8_lossy(p.native());
}

void escape_attribute(std::string& out, std::string_view v) {
  for (const char c : v) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

class Splicer {
 public:
  Splicer(common_compiler::AssetReader& reader, common_compiler::IncludeStack& stack)
      : reader_(reader), stack_(stack) {}

  std::expected<std::string, MjcfError> run(std::string_view bytes,
                                            const std::optional<path>& file) {
    auto root = std::make_unique<Document>();
    root->text = bytes;
    root->root = true;
    root->file = file;
    if (file) root->suffix = " in: " + shown(*file);
    root->tokens = xe::Tokenizer(root->text);
    docs_.push_back(std::move(root));
    while (!docs_.empty()) {
      Document& d = *docs_.back();
      xe::Event ev;
      xe::Fault fault;
      if (!d.tokens.next(ev, fault)) {
        if (auto e = advance(d, fault.position); !e) return std::unexpected(e.error());
        return std::unexpected(MjcfError::read(fault.description + located(d)));
      }
      if (auto r = handle(d, ev); !r) return std::unexpected(std::move(r.error()));
    }
    return std::move(out_);
  }

 private:
  // " at line: N" and the document's suffix.
  static std::string located(const Document& d) {
    return " at line: " + std::to_string(d.line) + d.suffix;
  }

  // Counts the line feeds up to `to`; the counted bytes must be UTF-8.
  static std::expected<void, MjcfError> advance(Document& d, std::size_t to) {
    if (to <= d.counted) return {};
    const std::string_view span = d.text.substr(d.counted, to - d.counted);
    if (!kavel_utils::is_valid_utf8(span)) return std::unexpected(MjcfError::read("Invalid UTF-8"));
    for (const char c : span) d.line += c == '\n' ? 1 : 0;
    d.counted = to;
    return {};
  }

  std::expected<void, MjcfError> handle(Document& d, const xe::Event& ev) {
    switch (ev.kind) {
      case xe::EventKind::Eof:
        docs_.pop_back();  // releases the document's include-stack entry
        return {};
      case xe::EventKind::Start:
      case xe::EventKind::Empty:
        if (ev.name == "include") return include(d, ev);
        if (ev.name == "mujoco" && !d.root) return {};
        return tag(d, ev);
      case xe::EventKind::End:
        if (ev.name == "include" || (ev.name == "mujoco" && !d.root)) return {};
        out_ += ev.raw;
        return {};
      case xe::EventKind::Other:
        out_ += ev.raw;
        return {};
    }
    return {};
  }

  std::expected<void, MjcfError> tag(Document& d, const xe::Event& ev) {
    if (auto e = advance(d, d.tokens.position()); !e) return e;
    const std::size_t mark = out_.size();
    out_ += '<';
    out_ += kavel_utils::is_valid_utf8(ev.name) ? ev.name : std::string_view("unknown");
    out_ += " __info=\"";
    escape_attribute(out_, "at line: " + std::to_string(d.line) + d.suffix);
    out_ += '"';
    seen_.clear();
    xe::AttributeReader attrs(ev.body, ev.name.size());
    xe::Attribute a;
    xe::AttributeFault fault;
    while (attrs.next(a, &fault)) {
      for (const xe::Attribute& s : seen_) {
        if (s.name == a.name) {
          out_.resize(mark);
          return std::unexpected(MjcfError::read("Duplicated(" + std::to_string(a.position) + ", " +
                                                 std::to_string(s.position) + ")" + located(d)));
        }
      }
      seen_.push_back(a);
      // A value that held a double quote stood between single quotes; it
      // keeps them, so that it stays one attribute.
      const char q = a.value.find('"') == std::string_view::npos ? '"' : '\'';
      out_ += ' ';
      out_ += a.name;
      out_ += '=';
      out_ += q;
      out_ += a.value;
      out_ += q;
    }
    if (!fault.text.empty()) {
      out_.resize(mark);
      return std::unexpected(MjcfError::read(fault.text + located(d)));
    }
    out_ += ev.kind == xe::EventKind::Empty ? "/>" : ">";
    return {};
  }

  std::expected<void, MjcfError> include(Document& d, const xe::Event& ev) {
    xe::AttributeReader attrs(ev.body, ev.name.size());
    xe::Attribute a;
    xe::AttributeFault fault;
    std::optional<std::string_view> file;
    while (attrs.next(a, &fault)) {
      if (a.name == "file") {
        file = a.value;
        break;
      }
    }
    if (!file) {
      if (auto e = advance(d, d.tokens.position()); !e) return e;
      if (!fault.text.empty()) return std::unexpected(MjcfError::read(fault.text + located(d)));
      return std::unexpected(
          MjcfError::read("include element must have `file` attribute" + located(d)));
    }
    if (!d.file) {
      return std::unexpected(MjcfError{MjcfError::Kind::InvalidPath,
                                       kavel_utils::utf8_lossy(*file),
                                       "relative include cannot be resolved without a source file "
                                       "path",
                                       {}});
    }
    if (!kavel_utils::is_valid_utf8(*file)) {
      return std::unexpected(MjcfError::read("Invalid UTF-8 in include file path"));
    }
    const path rel{std::string(*file)};
    const path target =
        kavel_utils::normalize_path(rel.is_absolute() ? rel : d.file->parent_path() / rel);
    auto guard = stack_.push(target);
    if (!guard) {
      return std::unexpected(MjcfError{MjcfError::Kind::IncludeCycle, guard.error(), {}, {}});
    }
    auto bytes = reader_.read(target);
    if (!bytes) {
      const auto& e = bytes.error();
      return std::unexpected(MjcfError{MjcfError::Kind::Io, e.context, shown(e.path), e.reason});
    }
    auto doc = std::make_unique<Document>();
    doc->owned = std::move(*bytes);
    doc->text = doc->owned;
    // An encoding signature is not content: spliced mid-document it would
    // become text inside the including element.
    if (doc->text.starts_with("\xEF\xBB\xBF")) doc->text.remove_prefix(3);
    doc->file = target;
    doc->suffix = " in: " + shown(target);
    doc->tokens = xe::Tokenizer(doc->text);
    doc->guard = std::move(*guard);
    docs_.push_back(std::move(doc));
    return {};
  }

  common_compiler::AssetReader& reader_;
  common_compiler::IncludeStack& stack_;
  std::vector<std::unique_ptr<Document>> docs_;
  std::vector<xe::Attribute> seen_;
  std::string out_;
};

}  // namespace

std::expected<std::string, MjcfError> pre_parse_mjcf(std::string_view bytes,
                                                     const std::optional<path>& file,
                                                     common_compiler::AssetReader& reader,
                                                     common_compiler::IncludeStack& stack) {
  return Splicer(reader, stack).run(bytes, file);
}

std::optional<std::string> source_of_message(std::string_view tag) {
  const std::size_t at = tag.find(" in: ");
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(trim_unicode_space(tag.substr(at + 5)));
}

}  // namespace mjcf_parser

#include "mjcf-parser/error.h"

#include "mjcf-parser/numbers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

namespace mjcf_parser {

std::string MjcfPathSegment::to_string() const {
  switch (kind) {
    case Kind::Index: {
      std::string out = "[";
      out += std::to_string(index);
      out += ']';
      return out;
    }
    case Kind::MapKey:
    case Kind::Variant:
      return text;
    case Kind::Unnamed:
      break;
  }
  return "?";
}

std::string format_mjcf_element_path(const MjcfPath& path) {
  if (path.empty()) return ".";
  const MjcfPathSegment* attr = nullptr;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    using K = MjcfPathSegment::Kind;
    if (it->kind == K::Index || it->kind == K::Unnamed) continue;
    if (it->kind == K::MapKey && !it->text.empty() && it->text[0] == '@') {
      if (!attr) attr = &*it;
      continue;
    }
    return attr ? it->text + attr->text : it->text;
  }
  return attr ? attr->text : path.back().to_string();
}

std::vector<IgnoredMjcfField> prune_ignored_mjcf_fields(std::vector<IgnoredMjcfField> fields) {
  std::set<std::string_view> elements;
  for (const auto& f : fields)
    if (f.path_text.find('@') == std::string::npos) elements.insert(f.path_text);
  std::vector<IgnoredMjcfField> out;
  out.reserve(fields.size());
  for (auto& f : fields) {
    const auto at = f.path_text.find('@');
    if (at != std::string::npos && elements.contains(std::string_view(f.path_text).substr(0, at)))
      continue;
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Decodes one UTF-8 code point at s[i] (invalid bytes count as one non-space).
char32_t code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int n = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : b & (0x7f >> n);
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += n;
  return c;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t j = begin;
    if (!is_space(code_point(s, j))) break;
    begin = j;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const bool sp = is_space(code_point(s, i));
    if (!sp) end = i;
  }
  return s.substr(begin, end - begin);
}

struct Located {
  std::string file;
  std::uint64_t line = 0;
};

std::optional<Located> locate(const std::optional<std::string>& tag) {
  if (!tag) return std::nullopt;
  const std::string_view t = *tag;
  const auto in = t.find(" in: ");
  if (in == std::string_view::npos) return std::nullopt;
  const std::string_view file = trim_unicode(t.substr(in + 5));
  if (file.empty()) return std::nullopt;
  const auto at = t.find("at line: ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = t.substr(at + 9);
  // First run of non-white-space characters.
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = i;
    if (!is_space(code_point(rest, j))) break;
    i = j;
  }
  std::size_t e = i;
  while (e < rest.size()) {
    std::size_t j = e;
    if (is_space(code_point(rest, j))) break;
    e = j;
  }
  std::string_view word = rest.substr(i, e - i);
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty() ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t line = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), line);
  if (r.ec != std::errc{} || line == 0) return std::nullopt;
  return Located{std::string(file), line};
}

}  // namespace

std::string format_ignored_mjcf_fields(const std::vector<IgnoredMjcfField>& fields) {
  std::string out;
  struct Entry {
    std::uint64_t line;
    const std::string* path;
  };
  auto by_path = [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a) < std::filesystem::path(b);
  };
  std::map<std::string, std::vector<Entry>, decltype(by_path)> groups(by_path);
  for (const auto& f : fields) {
    if (auto loc = locate(f.location)) {
      groups[loc->file].push_back({loc->line, &f.path_text});
      continue;
    }
    if (!out.empty()) out += '\n';
    out += f.path_text;
    if (f.location) {
      out += ' ';
      out += *f.location;
    }
  }
  for (auto& [file, entries] : groups) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.line != b.line ? a.line < b.line : *a.path < *b.path;
    });
    if (!out.empty()) out += '\n';
    out += "In file: " + file + " :";
    for (const auto& e : entries) out += "\n  " + *e.path + " at line: " + std::to_string(e.line);
  }
  return out;
}

namespace {
std::string bq(std::string_view s) {
  std::string out = "`";
  out += s;
  out += '`';
  return out;
}
}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  return trim_unicode(s);
}

bool next_mjcf_item(std::string_view s, std::size_t& pos, std::string_view& item) {
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t here = pos;
    if (is_space(code_point(s, pos))) {
      if (start != std::string_view::npos) {
        item = s.substr(start, here - start);
        return true;
      }
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start == std::string_view::npos) return false;
  item = s.substr(start);
  return true;
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (std::string_view item; next_mjcf_item(s, pos, item);) out.push_back(item);
  return out;
}

std::string MjcfError::to_string() const {
  switch (kind) {
    case Kind::Io:
      return "I/O error: " + a + ": " + b + ": " + c;
    case Kind::DeserializeXml:
      return "Deserialize XML error: " + a;
    case Kind::ParseArray:
      return "Parse array failed";
    case Kind::ParseFromStr:
      return "Parse from string failed";
    case Kind::MissingAttribute:
      return "Missing Attribute: " + bq(a);
    case Kind::InvalidParentTag:
      return "Invalid Parent Tag " + bq(a) + " for " + bq(b);
    case Kind::MissingParentTag:
      return "Missing Parent Tag";
    case Kind::MultipleOrientation:
      return "multiple orientation definition";
    case Kind::InvalidAttributeValue:
      return "Invalid attribute value: " + bq(b) + "." + bq(c) + " = " + bq(a);
    case Kind::InvalidPath:
      return "Invalid path " + bq(a) + ": " + b;
    case Kind::Validation:
    case Kind::Read:
    case Kind::IncludeCycle:
    case Kind::Other:
      return a;
  }
  return a;
}

}  // namespace mjcf_parser

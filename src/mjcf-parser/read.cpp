#include <algorithm>
#include <pugixml.hpp>

#include "brevant-scene-descriptor/reflect/source.h"
#include "mjcf-parser/codec.h"
#include "mjcf-parser/mjcf.h"
#include "mjcf-parser/tables/all.h"

namespace mjcf_parser {

std::string MjcfReadFailureInfo::message() const {
  std::string out;
  const bool named = std::any_of(path.begin(), path.end(), [](const MjcfPathSegment& s) {
    return s.kind != MjcfPathSegment::Kind::Unnamed;
  });
  if (named) out = format_mjcf_element_path(path) + ": ";
  out += error;
  if (location) {
    out += ' ';
    out += *location;
  }
  return out;
}

std::expected<std::vector<IgnoredMjcfField>, MjcfReadFailureInfo> read_xml_document(
    const RecordDesc& desc, std::string_view xml, void* out) {
  // pugixml passes any bytes through; texts reach messages and Python, so a
  // document that is not UTF-8 is refused as a whole.
  if (std::string detail; !brevant_scene_descriptor::reflect::check_utf8(xml, &detail)) {
    return std::unexpected(
        MjcfReadFailureInfo{{}, std::nullopt, "document is not valid UTF-8: " + detail});
  }
  pugi::xml_document doc;
  // References are decoded by our strict decoder, which refuses unknown ones;
  // white space in attribute values is normalised to spaces as XML requires.
  constexpr unsigned kFlags = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), kFlags, pugi::encoding_utf8);
  if (!parsed) {
    return std::unexpected(MjcfReadFailureInfo{{},
                                               std::nullopt,
                                               std::string("XML syntax error: ") +
                                                   parsed.description() + " at byte " +
                                                   std::to_string(parsed.offset)});
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) {
    return std::unexpected(MjcfReadFailureInfo{{}, std::nullopt, "document has no root element"});
  }
  MjcfPathContext ctx;
  try {
    ctx.read_record(desc, root, out);
  } catch (MjcfReadFailure& f) {
    // The tag of the element at fault: whichever element was read last (a
    // sibling, a child already done) never lends its line to a failure.
    return std::unexpected(
        MjcfReadFailureInfo{std::move(f.path), ctx.source_tag_of(f.node), std::move(f.message)});
  }
  return prune_ignored_mjcf_fields(std::move(ctx.ignored));
}

std::expected<MjcfReadResult, MjcfReadFailureInfo> read_mjcf_mujoco(std::string_view xml) {
  MjcfReadResult result;
  auto ignored = read_xml_document(record_desc<Mujoco>(), xml, &result.model);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  result.ignored = std::move(*ignored);
  return result;
}

std::expected<MjcfReadResult, MjcfError> read_mjcf(std::string_view xml) {
  auto r = read_mjcf_mujoco(xml);
  if (!r) return std::unexpected(MjcfError::read(r.error().message()));
  return std::move(*r);
}

}  // namespace mjcf_parser

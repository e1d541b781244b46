#include "mjcf-parser/parse.h"

#include "kavel-log/log.h"
#include "mjcf-parser/checks.h"
#include "mjcf-parser/defaults.h"
#include "mjcf-parser/mjcf.h"

namespace mjcf_parser {

std::expected<Mujoco, MjcfError> parse_mjcf(std::string_view text) {
  auto read = read_mjcf_mujoco(text);
  if (!read) return std::unexpected(MjcfError::read(read.error().message()));
  if (!read->ignored.empty()) {
    // The report is formatted only when the warning is admitted.
    KAVEL_WARN("mjcf_parser", "These fields are not support yet, will be ignored:\n{}",
               format_ignored_mjcf_fields(read->ignored));
  }
  Mujoco model = std::move(read->model);
  std::vector<DefaultClass> defaults = std::move(model.default_);
  model.default_.clear();
  auto tree = build_mjcf_default_tree(defaults);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (auto r = apply_mjcf_defaults(model, *tree); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_mjcf_model(model, defaults); !r) return std::unexpected(std::move(r.error()));
  return model;
}

}  // namespace mjcf_parser

#include "records/project_ref.hpp"

#include <array>

#include "records/view_reader.hpp"
#include "utils/base64.hpp"
#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::records {
namespace {

using view::Field;
using view::Kind;

constexpr std::string_view kKindNames[] = {"cli", "desktop", "vs_code"};

constexpr Field kSourceFields[] = {{"kind", Kind::text, true, nullptr, "variant identifier"},
                                   {"path", Kind::text, true}};
constexpr view::Spec kSource{"struct SourceRef", kSourceFields};
constexpr Field kRefFields[] = {{"actual", Kind::text, true}, {"sources", Kind::nested_list, true, &kSource}};
constexpr view::Spec kRef{"struct ProjectRef", kRefFields};

}  // namespace

std::string project_ref_json(const ProjectRef& ref) {
  Json sources = Json::array();
  for (const auto& s : ref.sources)
    sources.push_back(Json{{"kind", kKindNames[static_cast<int>(s.kind)]}, {"path", s.path}});
  Json j{{"actual", ref.actual}, {"sources", std::move(sources)}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<ProjectRef> parse_project_ref_json(std::string_view text) {
  auto read = view::read_text(text, kRef, {.limit_skipped_depth = true});
  if (!read) return std::move(read).take_error();
  ProjectRef ref;
  ref.actual = *read->text(0);
  for (const auto& item : read->list(1)->items) {
    std::string kind = *item.text(0);
    std::size_t k = 0;
    while (k < std::size(kKindNames) && kKindNames[k] != kind) ++k;
    if (k == std::size(kKindNames)) return Error(json_read::unknown_variant(kind, kKindNames));
    ref.sources.push_back(SourceRef{static_cast<SourceKind>(k), *item.text(1)});
  }
  return ref;
}

std::string encode_project_ref(const ProjectRef& ref) {
  return std::string(kCopilotScheme) + utils::base64url_encode(project_ref_json(ref));
}

std::optional<ProjectRef> decode_project_ref(std::string_view path) {
  if (!path.starts_with(kCopilotScheme)) return std::nullopt;
  auto bytes = utils::base64url_decode(path.substr(kCopilotScheme.size()));
  if (!bytes) return std::nullopt;
  auto ref = parse_project_ref_json(*bytes);
  if (!ref) return std::nullopt;
  return std::move(ref).value();
}

}  // namespace lorevane::records

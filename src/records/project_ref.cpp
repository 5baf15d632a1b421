/*
 * Packs a project's actual path and its sources into one path-like string and unpacks it again.
 * Encoding goes from record to JSON text to base64url, with a scheme prefix in front; decoding
 * undoes these steps in reverse order. Decoding gives nullopt at the first step that fails, so a
 * caller cannot tell a path of another scheme from a damaged reference.
 */
#include "records/project_ref.hpp"

#include <array>

#include "records/view_reader.hpp"
#include "utils/base64.hpp"
#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::records {
namespace {

using view::bind;
using view::Kind;

// Indexed by the numeric value of SourceKind when writing, and searched for that number when
// reading, so the order here must stay that of the enum.
constexpr std::string_view kKindNames[] = {"cli", "desktop", "vs_code"};

// The source kind is written by name and read back into the enum.
constexpr view::Binding<SourceRef> kSourceKind{
    {"kind", Kind::text, true, nullptr, "variant identifier"},
    [](view::Values& v, std::size_t i, SourceRef& out) -> Result<void> {
      auto* named = std::get_if<std::string>(&v.slots[i]);
      if (!named) return ok();  // required: the reader has refused its absence already
      const std::string& kind = *named;
      std::size_t k = 0;
      while (k < std::size(kKindNames) && kKindNames[k] != kind) ++k;
      // The search ran off the table, so no name matched; casting k past this point would make a
      // kind that does not exist.
      if (k == std::size(kKindNames)) return Error(utils::json_read::unknown_variant(kind, kKindNames));
      out.kind = static_cast<SourceKind>(k);
      return ok();
    }};
constexpr view::Record<SourceRef, 2> kSource{"struct SourceRef", kSourceKind, bind<&SourceRef::path>("path")};
constexpr view::Record<ProjectRef, 2> kRef{"struct ProjectRef", bind<&ProjectRef::actual>("actual"),
                                           view::nested_list<&ProjectRef::sources, kSource>("sources", true)};

}  // namespace

std::string project_ref_json(const ProjectRef& ref) {
  Json sources = Json::array();
  for (const auto& s : ref.sources)
    sources.push_back(Json{{"kind", kKindNames[static_cast<int>(s.kind)]}, {"path", s.path}});
  Json j{{"actual", ref.actual}, {"sources", std::move(sources)}};
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw on such a path.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<ProjectRef> parse_project_ref_json(std::string_view text) {
  return view::read_text_into(text, kRef, {.limit_skipped_depth = true});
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

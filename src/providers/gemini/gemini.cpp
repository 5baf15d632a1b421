/*
 * Builds the constant tables that describe the Gemini reader to the provider registry: its reading
 * functions, its test for session paths and its naming rules for statistics. parts() joins them by
 * pointer, so the tables have static storage and each call returns the same object.
 */
#include "providers/gemini/gemini.hpp"

#include "providers/kit/path_shapes.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::gemini {

namespace {

constexpr std::string_view kProjectSchemes[] = {kScheme};

// Its chats lie below "tmp"; a relative path or base is taken from the
// current folder.
bool is_session_path(std::string_view text, const ReaderContext& ctx) {
  // Without a base folder no path counts as a session path.
  auto base = get_base_path(ctx);
  return base && utils::path_is_within(kit::absolute_path(std::filesystem::path(text)), kit::absolute_path(*base / "tmp"));
}

constexpr StatsPathTests kStatsPaths{.session = is_session_path};
std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  if (!project_path.starts_with(kScheme)) return "Gemini";
  return kit::file_name_lossy(project_path.substr(kScheme.size())).value_or("Gemini");
}
constexpr StatsNaming kNaming{.listing_label = "Gemini", .project_scan = true, .project_fallback = project_fallback};

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::gemini

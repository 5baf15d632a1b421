/*
 * Joins the Codex reader to the provider registry and guards the load of a single rollout. parts()
 * hands out one constant table through which the reader operations, the thread index hooks and the
 * path and key tests are reached. A load runs from the given path through loadable_rollout_path,
 * which checks it, to parse_rollout, which reads the checked result. Classifying a path instead
 * goes by the names of the file and its folders.
 */
#include "providers/codex/codex.hpp"

#include "providers/codex/rollout.hpp"
#include "providers/codex/search.hpp"
#include "providers/codex/sessions.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/threads.hpp"
#include "providers/kit/path_shapes.hpp"
#include "utils/walk.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;

std::optional<Classification> classify_path(const fs::path& path) {
  if (!path.filename().string().starts_with("rollout-")) return std::nullopt;
  // Only the parent's components are compared, at any depth: /a/sessions/2026/rollout-x.jsonl
  // matches through "sessions".
  for (const auto& c : kit::path_components(path.parent_path()))
    if (c == "sessions" || c == "archived_sessions") return Classification{"codex://watch", path.string()};
  return std::nullopt;
}

Result<fs::path> loadable_rollout_path(const ReaderContext& ctx, std::string_view session_path) {
  fs::path path{std::string(session_path)};
  // Tested before resolving so that a missing file, or a link leading nowhere, gets this message.
  // The bulk search repeats these checks in its RolloutPaths, so a change here belongs there too.
  if (!utils::exists_followed(path)) return Error("Session file not found: " + std::string(session_path));
  return resolve_session_path(ctx, path, session_path);
}

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  // The resolved path is what gets parsed, not the caller's text, so the file read is the one that
  // was checked.
  LRV_TRY_ASSIGN(auto resolved, loadable_rollout_path(ctx, session_path));
  return parse_rollout(resolved);
}

namespace {
std::optional<Classification> classify(const ReaderContext&, const fs::path& path, std::string_view extension) {
  // An exact match without a dot: "zst" stops here, although is_rollout_name accepts compressed
  // rollouts.
  if (extension != "jsonl") return std::nullopt;
  return classify_path(path);
}

const ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = load_sessions,
    .load_messages = load_messages,
    .search = search,
};

// The hooks write the thread index only; the delete command moves the
// rollout itself, between reading its thread id and dropping the row.
const SessionHooks kHooks{
    .rename = rename_thread,
    .remove = delete_thread_row,
    .record_key = thread_id_for_rollout,
    .owns_path = owns_session_path,
};

constexpr std::string_view kProjectSchemes[] = {"codex://"};

// A session file is told by its rollout name alone.
bool is_session_path(std::string_view text, const ReaderContext&) {
  const std::string name = fs::path(text).filename().string();
  return utils::is_valid_utf8(name) && is_rollout_name(name);
}

// "codex://<folder>", the folder not blank.
std::optional<std::string> project_key_error(std::string_view key) {
  if (utils::trim_unicode_whitespace(key.substr(kProjectSchemes[0].size())).empty())
    return "Codex project key must not be empty";
  return std::nullopt;
}

constexpr StatsPathTests kStatsPaths{.session = is_session_path};
// Its project list names no project path: the working folder's own name.
std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  const std::string_view rest = kit::without_prefix(project_path, kProjectSchemes[0]);
  return utils::last_path_component(rest).value_or(std::string(rest));
}
constexpr StatsNaming kNaming{.listing_label = "codex", .project_fallback = project_fallback};
constexpr ResumeCommand kResume[] = {{"codex resume ", "codex", "resume"}};
}  // namespace

bool is_rollout_name(std::string_view name) {
  // The prefix is case-sensitive, unlike the extension: "rollout-a.JSONL" passes,
  // "Rollout-a.jsonl" does not.
  if (name.size() < 8 || !name.starts_with("rollout-")) return false;
  // Every name the store reads as a rollout, the compressed ones included.
  return kit::has_extension_ignoring_case(fs::path(name), "jsonl") || is_rollout_file_name(fs::path(name));
}

const ProviderParts& parts() {
  // Built once, on the first call; the tables it points to have static storage, so the reference
  // stays usable between calls.
  static const ProviderParts p{.base_folder = std::nullopt,
                               .classify = classify,
                               .reader = &kReader,
                               .hooks = &kHooks,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming,
                               .resume = kResume,
                               .recent_edits = EditsFolder::in_path,
                               .project_key_error = project_key_error};
  return p;
}

}  // namespace lorevane::providers::codex

#pragma once
// The recent file edits of a project, or of one session in it: gathered from
// the primary provider's logs (in parallel, one task per log) or from the
// messages of Codex, ForgeCode, Kilo and OpenCode, then filtered to the
// project's working folder, sorted newest first and cut into pages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/session/edits/extract.hpp"
#include "providers/registry.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::session::edits {

// Where a project's edits are read: the primary provider's session folders,
// and the other providers through their rows.
struct EditSources {
  std::vector<std::filesystem::path> session_roots;
  providers::ReaderContext ctx;
  std::span<const providers::ProviderRow> rows = providers::provider_rows();
};

struct CollectedEdits {
  std::vector<RecentFileEdit> edits;  // collection order, unfiltered
  std::optional<std::string> project_cwd;
};

// The row with a recent-edits rule whose project schemes begin the path;
// anything else is a primary-provider project folder.
const providers::ProviderRow* edits_provider_of(std::string_view project_path,
                                                std::span<const providers::ProviderRow> rows = providers::provider_rows());

// A primary-provider session file of the project: no "..", a ".jsonl"
// name, no link from the project folder down, inside the project once
// resolved. Gives the canonical path.
Result<std::filesystem::path> check_edits_session_file(std::string_view project_path, std::string_view session_path);

// A primary project folder must lie inside the session roots (a missing one
// there has no edits); the other providers are read through their rows'
// readers. With `session_path` only that session counts.
Result<CollectedEdits> collect_recent_edits(std::string_view project_path,
                                            const std::optional<std::string>& session_path,
                                            const EditSources& sources);

struct RecentEditsPage {
  std::vector<RecentFileEdit> files;
  std::uint64_t total_edits_count = 0;
  std::uint64_t unique_files_count = 0;
  std::optional<std::string> project_cwd;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool has_more = false;
};
Json to_json(const RecentEditsPage& page);

inline constexpr std::uint64_t kDefaultEditsLimit = 20;
inline constexpr std::uint64_t kMaxEditsLimit = 200;

// `grouping` "edit": every edit a row; anything else: the newest edit of
// each file. Only the page's rows are looked up on disk.
Result<RecentEditsPage> build_recent_edits_page(std::string_view project_path, std::optional<std::uint64_t> offset,
                                                std::optional<std::uint64_t> limit,
                                                const std::optional<std::string>& session_path,
                                                const std::optional<std::string>& grouping,
                                                const EditSources& sources);

// The sources of this process for the command's caller.
EditSources edit_sources(App& app);

Result<Json> get_recent_edits_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session::edits

#pragma once
// Crush keeps one SQLite database per project, `.crush/crush.db` inside the
// project's own folder, and no list of them. The reader finds them by a
// bounded walk of the usual code folders under the home (and the home
// itself) and takes each database it finds as one project. Projects go by
// "crush://<folder>", sessions by "crush://<folder>#<id>"; the scheme may be
// left off. A folder the page names is read only when the walk finds its
// database, so no path from outside makes another file a database to open.
// Every call walks and opens afresh; nothing is kept.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::crush {

inline constexpr std::string_view kId = "crush";
inline constexpr std::string_view kDisplayName = "Crush";
inline constexpr std::string_view kScheme = "crush://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::crush";
// The scan, the search and the check of a folder the page names look at no more.
inline constexpr std::size_t kMaxDatabases = 200;

// Appends `<folder>/.crush/crush.db` and those below it to `found` while it
// holds fewer than `limit`; links are neither entered nor taken.
void find_dbs_in_dir(const std::filesystem::path& folder, std::vector<std::filesystem::path>& found,
                     std::size_t limit, int depth);
// The databases below the start folders, sorted by components, repeats
// dropped (each find counts towards the limit first); none without a home.
std::vector<std::filesystem::path> find_projects(const ReaderContext& ctx, std::size_t limit);

// The database of a project folder text, when the walk finds it.
// "Crush DB not found for project: <text>" otherwise.
Result<std::filesystem::path> db_path_for_project(const ReaderContext& ctx, std::string_view project);
Result<kit::SqliteDb> open_db(const std::filesystem::path& path);
// The database's folder's parent, as text; none without both parents.
std::optional<std::string> project_dir_of(const std::filesystem::path& db_path);
// Seconds up to 10^12, milliseconds above; nothing for 0 or less.
std::string time_text(std::optional<std::int64_t> stored);

// None for a database that cannot be opened, whose sessions cannot be
// counted, or that holds no session.
std::optional<records::QuorelProject> project_row(const std::filesystem::path& db_path);
std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// Newest first; rows without a time last.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);

// One row of the sessions query; none when a column does not read.
std::optional<records::QuorelSession> session_row(const kit::SqlRow& row, std::string_view project,
                                                  std::string_view project_name);
// Newest first.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);

// The content blocks of a message's `parts` array, in order.
Json convert_parts(const Json& parts);
// None for an unknown role, parts that are no JSON array, or no block.
std::optional<records::QuorelMessage> convert_message(std::string_view session_id, std::string_view message_id,
                                                      std::string_view role, std::string_view parts_text,
                                                      std::int64_t created_at);
// Oldest first.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

// Never fails: a database that cannot be read is logged and passed over.
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::crush

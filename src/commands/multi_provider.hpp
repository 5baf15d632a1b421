#pragma once
// The providers as one source: detection, the project scan over every
// active provider in scan order (the folders the request names reaching the
// readers through the context's roots) and then the WSL homes, and the
// session lists and message pages routed by provider id.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "providers/quorel/list.hpp"
#include "providers/quorel/load.hpp"
#include "providers/registry.hpp"
#include "records/custom_path_param.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "wsl/wsl.hpp"

namespace lorevane::commands::multi_provider {

inline constexpr std::string_view kTarget = "lorevane_lib::commands::multi_provider";

using providers::fill_missing_provider;

// The reader context of a command: this process, with the user's extra
// primary-provider folders and the app state's caches.
providers::ReaderContext reader_context(App& app);

// `ctx` with the folders a request names as its roots.
providers::ReaderContext with_request_roots(providers::ReaderContext ctx, std::optional<std::string> data_folder,
                                            std::vector<records::CustomQuorelPathParam> extra_folders);

// The homes of the WSL distributions not excluded; the real ones unless a
// test stands in.
using WslHomeFinder = std::function<std::vector<wsl::WslHome>(const std::vector<std::string>& excluded)>;

// ---------------------------------------------------------------------------
// Projects
// ---------------------------------------------------------------------------

struct ScanAllRequest {
  std::optional<std::string> quorel_path;                     // absent: the default folder
  std::optional<std::vector<std::string>> active_providers;   // absent: the default active list
  std::vector<records::CustomQuorelPathParam> custom_paths;
  bool wsl_enabled = false;
  std::vector<std::string> wsl_excluded_distros;
  WslHomeFinder find_wsl_homes = wsl::resolve_wsl_homes;
};

// Puts one piece of work on the blocking pool.
using BlockingRunner = std::function<void(std::function<void()>)>;

struct ScanTask {
  std::string_view id;
  std::future<Result<std::vector<records::QuorelProject>>> result;  // throws when the task failed
};

// One task for each entry of `table` whose id is active, started at once,
// in table order; an entry is started once however often its id is listed.
std::vector<ScanTask> spawn_provider_scan_tasks(const providers::ReaderContext& ctx,
                                                const std::vector<std::string>& active_ids,
                                                std::span<const providers::ScanEntry> table,
                                                const BlockingRunner& run);

// The one project list: rows of every source that worked, without empty
// projects, newest `last_modified` first (stable; equal ones in table
// order, the WSL homes' last). Failing sources are logged and skipped; it
// never fails.
std::vector<records::QuorelProject> scan_all_projects(const providers::ReaderContext& ctx,
                                                      const ScanAllRequest& request,
                                                      std::span<const providers::ScanEntry> table,
                                                      const BlockingRunner& run);

// Stable, newest first: readable RFC 3339 instants before other texts, those
// by byte order, greater first.
void sort_projects_newest_first(std::vector<records::QuorelProject>& rows);

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

// The rows of one project of any provider, as its reader gives them.
Result<std::vector<records::QuorelSession>> load_sessions_for_provider(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view project_path,
    bool exclude_sidechain, std::span<const providers::ProviderRow> rows = providers::provider_rows());

// The list as the front end gets it: the rows as the reader filled them (the
// primary provider's carry "quorel" where they named no provider).
Result<std::vector<records::QuorelSession>> load_provider_sessions(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view project_path,
    bool exclude_sidechain, std::span<const providers::ProviderRow> rows = providers::provider_rows());

// A reader that pages its own store answers the page; the others' whole
// lists are sorted and cut here, their rows carrying `provider`.
Result<records::SessionPage> load_provider_sessions_page(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view project_path,
    bool exclude_sidechain, std::optional<std::uint64_t> offset, std::optional<std::uint64_t> limit,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

// Stable, newest `last_message_time` instant first; rows without one after,
// by `last_modified`, greater text first.
void sort_sessions_newest_first(std::vector<records::QuorelSession>& rows);

// The page cut from a whole list already sorted.
records::SessionPage page_sessions(std::vector<records::QuorelSession> rows, std::uint64_t offset,
                                   std::uint64_t limit);

// The row of one session file, checked against its project folder, from
// the readers that offer it (the primary provider's); none for a missing file.
Result<std::optional<records::QuorelSession>> load_provider_session_by_path(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view project_path,
    std::string_view file_path, bool exclude_sidechain,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

inline constexpr std::uint64_t kDefaultMessagePageSize = 200;
inline constexpr std::uint64_t kMaxMessagePageSize = 500;

// Every message of a session, as its reader gives them.
Result<std::vector<records::QuorelMessage>> load_messages_for_provider(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view session_path,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

// Each tool result moves to the end of the latest earlier assistant message
// whose tool_use block has its id; a user message left without blocks goes.
std::vector<records::QuorelMessage> merge_tool_results(std::vector<records::QuorelMessage> messages);

// The page ending `offset` messages before the newest one.
records::MessagePage page_messages_from_end(std::vector<records::QuorelMessage> messages, std::uint64_t offset,
                                            std::uint64_t limit);

// The readers check the session paths they are given.
Result<std::vector<records::QuorelMessage>> load_provider_messages(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view session_path,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

// A reader that pages its own store answers the page, merged within it; the
// others' whole lists are merged, thinned and cut here.
Result<records::MessagePage> load_provider_messages_paginated(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view session_path,
    std::optional<std::uint64_t> offset, std::optional<std::uint64_t> limit, bool exclude_sidechain,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

// How many shown messages are newer than the newest one with `message_uuid`;
// none when no shown message has it.
Result<std::optional<std::uint64_t>> get_provider_message_offset(
    const providers::ReaderContext& ctx, std::string_view provider, std::string_view session_path,
    std::string_view message_uuid, bool exclude_sidechain,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

Result<Json> detect_providers_cmd(const Args& args, App& app);
Result<Json> scan_all_projects_cmd(const Args& args, App& app);
Result<Json> load_provider_sessions_cmd(const Args& args, App& app);
Result<Json> load_provider_sessions_page_cmd(const Args& args, App& app);
Result<Json> load_provider_session_by_path_cmd(const Args& args, App& app);
Result<Json> load_provider_messages_cmd(const Args& args, App& app);
Result<void> load_provider_messages_text(const Args& args, App& app, std::string& out);
Result<Json> load_provider_messages_paginated_cmd(const Args& args, App& app);
Result<void> load_provider_messages_paginated_text(const Args& args, App& app, std::string& out);
Result<Json> get_provider_message_offset_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::multi_provider

#pragma once
// The Cline family: the Cline, Roo Code and Kilo Code extensions keep, in the
// global storage of whichever VS Code-family editor they run in, one folder
// each with a task index and one sub-folder per task. Projects are the
// workspaces of one such folder, sessions its tasks, and both go by
// "cline://<folder>:<workspace or task id>" paths. Paths beginning
// "cline://sdk:" belong to the Cline command-line client. Reads only, keeps
// nothing between calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cline {

inline constexpr std::string_view kId = "cline";
inline constexpr std::string_view kDisplayName = "Cline";
inline constexpr std::string_view kScheme = "cline://";
inline constexpr std::string_view kSdkScheme = "cline://sdk:";
inline constexpr std::string_view kStorageType = "json";
// Session titles are cut to this many characters, and "..." added.
inline constexpr std::size_t kTitleChars = 100;

// The Cline extension's identifier is its publisher's account, a dot and
// this: every such folder is one, whoever published it.
inline constexpr std::string_view kClineIdSuffix = ".quorel-dev";
// The identifier under the extension's own publisher.
inline constexpr std::string_view kClineExtensionId = "cline.quorel-dev";
inline constexpr std::string_view kRooExtensionId = "rooveterinaryinc.roo-cline";
inline constexpr std::string_view kKiloExtensionId = "kilocode.kilo-code";

struct ClineExtensionDir {
  std::filesystem::path path;  // <config>/<editor>/User/globalStorage/<extension id>
  std::string label;           // "Cline (VS Code)", "Kilo Code (VSCodium)", ...
  bool operator==(const ClineExtensionDir&) const = default;
};

// The extension folders under an application-data folder, in editor order
// and, within an editor, in extension order (Cline's folders of several
// publishers by name). Editors whose folder, `User` or `globalStorage` is a
// link are passed over, as are linked extension folders.
std::vector<ClineExtensionDir> find_extension_dirs(const std::filesystem::path& app_data);
// Those of the user's config folder; none without one.
std::vector<ClineExtensionDir> discovered_extension_dirs(const ReaderContext& ctx);

// Whether a folder name is a Cline extension identifier: a publisher of
// lower-case letters, digits and hyphens (as the editors write them), then
// ".quorel-dev".
bool is_cline_folder_name(std::string_view name);
// Whether `text` up to byte `end` ends with one of the three extension ids
// (Cline's of any publisher).
bool is_cline_extension_id(std::string_view text, std::size_t end);

// The folder's task index: `state/taskHistory.json`, else the `entries` of
// `tasks/_index.json`, else the `taskHistory` of the folder's row in the
// editor's `state.vscdb`; the first non-empty one, never an error.
std::vector<Json> read_task_history(const std::filesystem::path& extension_dir);

// A virtual path split into the extension folder and the rest (workspace
// text or task id); "Invalid Cline path: <path>" without a colon.
Result<std::pair<std::filesystem::path, std::string>> parse_cline_path(std::string_view path);
// Accepts only a folder that resolves to one of the discovered extension
// folders.
Result<void> check_extension_dir(const ReaderContext& ctx, const std::filesystem::path& dir);

// A task id is valid unless it holds "..", "/", "\" or a NUL byte.
bool is_valid_task_id(std::string_view id);

// The workspace text of an index item: `cwdOnTaskInitialization` when it is
// a string (even empty), else `workspace` when it is one; none otherwise.
std::optional<std::string> item_workspace(const Json& item);
// The name a workspace text gives its project: its last component, else "".
std::string workspace_name(std::string_view workspace);

// Milliseconds read by the time rule: negative ones as 0, those from 2^64 on
// as the largest count, the rest cut toward zero.
std::uint64_t millis_from(double ms);
// `ts` of a record by that rule; a record without a numeric one counts as 0.
std::uint64_t ts_millis(const Json& record);
std::string millis_timestamp(std::uint64_t millis);

// `text` whole when it has at most `limit` characters (or `limit` is 0),
// else its first `limit` characters and `marker`.
std::string truncate_text(std::string_view text, std::size_t limit, std::string_view marker);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);

std::vector<records::QuorelProject> scan_extension_dir(const ClineExtensionDir& dir);
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
// The row of one index item; none for an item without a string `id`.
std::optional<records::QuorelSession> build_task_session(const std::filesystem::path& extension_dir,
                                                         std::string_view project_name, const Json& item);

std::string map_tool_name(std::string_view name);
// One ui_messages entry as a message; `counter` is raised for every entry
// with a string `type`, whether or not it gives a message.
std::optional<records::QuorelMessage> convert_ui_messages(const Json& entry, std::string_view task_id,
                                                          std::uint64_t& counter);
// A task's entries as messages, in order. The first "text" entry that says
// `prompt` (the task's text in the index) is the user's message, and the
// output of a command the extension asked about joins the message of the
// command call before it as that call's result.
std::vector<records::QuorelMessage> convert_task(const Json& entries, std::string_view task_id,
                                                 const std::optional<std::string>& prompt);
// The `task` text of an index item.
std::optional<std::string> item_prompt(const Json& item);
// The `task` text of the first index item of id `task_id`, as item_prompt
// gives it for the items of read_task_history, without building the index.
std::optional<std::string> task_prompt(const std::filesystem::path& extension_dir, std::string_view task_id);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::cline

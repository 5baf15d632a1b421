#pragma once
// The assistant's own settings files by scope and its MCP server sources:
// where they lie, how they are read as text and how they are written whole
// through a temporary file. The assistant owns these files: nothing here
// merges scopes or interprets a settings text, and a settings text is stored
// byte for byte as the page sent it.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lorevane::commands::quorel_settings {

using Path = std::filesystem::path;

// ~/.quorel/settings.json, ~/.quorel/.mcp.json and ~/.quorel.json; "Could
// not find home directory" without a home folder. QUOREL_CONFIG_DIR does not
// move them.
Result<Path> user_settings_path();
Result<Path> user_mcp_file_path();
Result<Path> quorel_json_path();

// The file of scope "user", "project" or "local" (exact texts); "managed"
// has no file on this platform.
Result<Path> settings_path_for_scope(std::string_view scope, const std::optional<std::string>& project_path);

// Absolute, without ".."; the canonical folder when the path exists, the
// path as given when it does not.
Result<Path> validate_project_path(std::string_view project_path);

// The name under which ~/.quorel.json keeps the project's entry.
Result<std::string> quorel_json_project_key(std::string_view project_path);

// The file's text exactly as stored (a byte-order mark included); "{}" when
// there is no file.
Result<std::string> read_settings_text(const Path& file);

// The file's value before a read-modify-write: a leading byte-order mark is
// dropped, a missing or blank file is an empty object, and a file that is
// not JSON is refused so that it is never overwritten.
Result<SortedJson> read_json_for_update(const Path& file);

// Stores `content`, which must be one JSON value, byte for byte through
// `<name>.tmp` beside the target. A target that is a symbolic link is
// replaced as a link, never written through.
Result<void> write_json_atomic(const Path& target, std::string_view content);

// write_json_atomic for a file inside a project: the target's folder must lie
// inside `root`, and no folder below the root may be a symbolic link.
Result<void> write_project_settings_file(const Path& root, const Path& target, std::string_view content);

// A read-modify-write of a JSON file: read_json_for_update, `change` on the
// value, and its pretty form written back. The assistant rewrites some of
// these files as it runs, so when the file changes on disk between the read
// and the replace the whole step starts again from the new content; after
// three tries it fails with "{file} changed while saving; try again".
// `serialize_error` prefixes a fault of the JSON writer.
using JsonChange = std::function<Result<void>(SortedJson&)>;
Result<void> update_json_file(const Path& file, const JsonChange& change, std::string_view serialize_error);

// Whether a project root (as validate_project_path gives it) is the working
// folder of a project the scan lists. Saves write settings into a project
// only then, since the assistant runs the hooks and commands those files name.
using KnownProject = std::function<bool(const Path& root)>;
// The projects of the primary folder, of QUOREL_CONFIG_DIR and of the
// registered custom folders, scanned on the first question.
KnownProject scanned_projects(App& app);
std::string unknown_project_error(std::string_view project_path);

Result<std::string> get_settings_by_scope(std::string_view scope, const std::optional<std::string>& project_path);
Result<void> save_settings(std::string_view scope, std::string_view content,
                           const std::optional<std::string>& project_path, const KnownProject& known);
// `user`, `project`, `local` and `managed`: each text, or null when it could
// not be located or read.
Json get_all_settings(const std::optional<std::string>& project_path);

// One MCP server as the MCP presets expect it. Null optional members count
// as absent; other members are skipped.
struct MCPServerConfig {
  std::string command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> type;
  std::optional<std::string> url;
  std::optional<std::string> description;
  bool operator==(const MCPServerConfig&) const = default;
};

// A whole text holding one object of servers; the reader's description of
// the first fault ("missing field `command` at line 1 column 9").
Result<std::map<std::string, MCPServerConfig>> parse_mcp_server_map(std::string_view text);

// The MCP sources, each read afresh. The two listings report no error: a
// source that cannot be read gives nothing (null in the second).
Json get_mcp_servers();
Json get_all_mcp_servers(const std::optional<std::string>& project_path);
// `servers` is stored as parsed, of whatever kind, into the named source.
Result<void> save_mcp_servers(std::string_view source, std::string_view servers,
                              const std::optional<std::string>& project_path, const KnownProject& known);
Result<Json> get_quorel_json_config(const std::optional<std::string>& project_path);

Result<Json> get_settings_by_scope_cmd(const Args& args, App& app);
Result<Json> save_settings_cmd(const Args& args, App& app);
Result<Json> get_all_settings_cmd(const Args& args, App& app);
Result<Json> get_mcp_servers_cmd(const Args& args, App& app);
Result<Json> get_all_mcp_servers_cmd(const Args& args, App& app);
Result<Json> save_mcp_servers_cmd(const Args& args, App& app);
Result<Json> get_quorel_json_config_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::quorel_settings

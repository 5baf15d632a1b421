#pragma once
// MCP presets: named sets of MCP server definitions, one file per preset in
// ~/.lorevane/mcp-presets. The servers text is checked against the server
// record and then stored byte for byte.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lorevane::commands::mcp_presets {

using Path = std::filesystem::path;

struct MCPPresetData {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string servers;
  std::string created_at;
  std::optional<std::string> updated_at;
  bool operator==(const MCPPresetData&) const = default;
};

struct MCPPresetInput {
  std::optional<std::string> id;  // none: a new id is chosen
  std::string name;
  std::optional<std::string> description;
  std::string servers;
};

// Keys in record order; absent optional keys are left out.
Json to_json(const MCPPresetData& p);
Result<MCPPresetData> parse_mcp_preset_data(std::string_view text);

// The id is judged before the folder is looked for.
Result<Path> mcp_preset_path(std::string_view id);
// "Invalid MCP servers JSON: {}" unless the text is an object of servers.
Result<void> parse_mcp_servers_json(std::string_view text);

// `now` is the save's time text.
Result<MCPPresetData> save_mcp_preset(const MCPPresetInput& input, std::string_view now);
// Sorted by name; files that cannot be read are passed over with a warning
// line on the standard error stream.
Result<std::vector<MCPPresetData>> load_mcp_presets();
Result<std::optional<MCPPresetData>> get_mcp_preset(std::string_view id);
Result<void> delete_mcp_preset(std::string_view id);

Result<Json> save_mcp_preset_cmd(const Args& args, App& app);
Result<Json> load_mcp_presets_cmd(const Args& args, App& app);
Result<Json> get_mcp_preset_cmd(const Args& args, App& app);
Result<Json> delete_mcp_preset_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::mcp_presets

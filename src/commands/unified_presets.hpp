#pragma once
// Unified presets: the assistant's settings object and an MCP server map
// kept together under a name, with a summary of what they hold; one file per
// preset in ~/.lorevane/unified-presets. Both texts are stored as received.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lorevane::commands::unified_presets {

using Path = std::filesystem::path;

struct UnifiedPresetSummary {
  std::uint64_t settings_count = 0;
  std::optional<std::string> model;
  std::uint64_t mcp_server_count = 0;
  std::vector<std::string> mcp_server_names;
  bool has_permissions = false;
  bool has_hooks = false;
  bool has_env_vars = false;
  bool operator==(const UnifiedPresetSummary&) const = default;
};

struct UnifiedPresetData {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
  std::string settings;
  std::string mcp_servers;
  UnifiedPresetSummary summary;
  bool operator==(const UnifiedPresetData&) const = default;
};

struct UnifiedPresetInput {
  std::optional<std::string> id;  // none: a new preset
  std::string name;
  std::optional<std::string> description;
  std::string settings;
  std::string mcp_servers;
};

Json to_json(const UnifiedPresetSummary& s);
Json to_json(const UnifiedPresetData& p);
Result<UnifiedPresetData> parse_unified_preset_data(std::string_view text);

Result<Path> unified_presets_dir();
// The folder, created (mode 0700) when its metadata cannot be read.
Result<Path> ensure_unified_presets_dir();
// Non-empty, at most 64 characters, each a Unicode letter or digit or "-".
Result<void> validate_unified_preset_id(std::string_view id);
Result<Path> unified_preset_path(std::string_view id);
// Whether a regular file is there, looked at without following a link;
// a link or a folder there is refused.
Result<bool> check_regular_file_not_symlink(const Path& path);
// Both texts must be JSON objects, settings judged first.
Result<void> validate_preset_objects(const UnifiedPresetInput& input);
UnifiedPresetSummary summarize_unified_preset(std::string_view settings, std::string_view mcp_servers);
Result<void> write_unified_preset_file(const Path& target, std::string_view bytes);

// `now` is the save's time text.
Result<UnifiedPresetData> save_unified_preset(const UnifiedPresetInput& input, std::string_view now);
// Latest `updatedAt` first; files that do not read as a preset are left out.
Result<std::vector<UnifiedPresetData>> load_unified_presets();
Result<std::optional<UnifiedPresetData>> get_unified_preset(std::string_view id);
// An id without a file is no error.
Result<void> delete_unified_preset(std::string_view id);

Result<Json> save_unified_preset_cmd(const Args& args, App& app);
Result<Json> load_unified_presets_cmd(const Args& args, App& app);
Result<Json> get_unified_preset_cmd(const Args& args, App& app);
Result<Json> delete_unified_preset_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::unified_presets

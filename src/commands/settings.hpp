#pragma once
// Settings presets: named copies of a settings text that reads as the
// program's user-settings record, one file per preset in
// ~/.lorevane/presets. The text is stored as given, never the parsed record.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lorevane::commands::settings {

using Path = std::filesystem::path;

struct PresetData {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string settings;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresetData&) const = default;
};

struct PresetInput {
  std::optional<std::string> id;  // none: a new id is chosen
  std::string name;
  std::optional<std::string> description;
  std::string settings;
};

// Keys in record order, `description` left out when there is none.
Json to_json(const PresetData& p);
// A whole file's text; a repeated key, a missing or ill-typed field fails
// with the reader's text and position.
Result<PresetData> parse_preset_data(std::string_view text);

// The id is judged before the folder is looked for.
Result<Path> preset_path(std::string_view id);
// Whether the text reads as the user-settings record: "Invalid settings
// JSON: {}" otherwise.
Result<void> parse_settings_json(std::string_view text);

// `now` is the save's time text: `updatedAt`, and `createdAt` of a preset
// without a file.
Result<PresetData> save_preset(const PresetInput& input, std::string_view now);
// Sorted by name; files that cannot be read are passed over with a warning
// line on the standard error stream.
Result<std::vector<PresetData>> load_presets();
Result<std::optional<PresetData>> get_preset(std::string_view id);
Result<void> delete_preset(std::string_view id);

Result<Json> save_preset_cmd(const Args& args, App& app);
Result<Json> load_presets_cmd(const Args& args, App& app);
Result<Json> get_preset_cmd(const Args& args, App& app);
Result<Json> delete_preset_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::settings

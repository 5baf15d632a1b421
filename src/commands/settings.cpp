/*
 * Ties the shared preset code to settings presets. A field table says how a preset file is read,
 * kStore says where the files live and how ids are checked, and kKind joins these with the check
 * of the settings text and the JSON writer. The public functions and the commands only pass their
 * arguments on to kKind.
 */
#include "commands/settings.hpp"

#include <fmt/format.h>

#include "commands/preset_kind.hpp"
#include "records/user_data.hpp"

namespace lorevane::commands::settings {
namespace {

namespace view = records::view;

// from_values reads these fields by their position, so a change of order here must be made there
// too. Only the description is not marked true, and it is the one optional text in PresetData.
constexpr view::Field kPresetFields[] = {
    {"id", view::Kind::text, true},       {"name", view::Kind::text, true},
    {"description", view::Kind::text},    {"settings", view::Kind::text, true},
    {"createdAt", view::Kind::text, true}, {"updatedAt", view::Kind::text, true},
};
constexpr view::Spec kPreset{"struct PresetData", kPresetFields};

const preset_files::PresetStore kStore{"presets",
                                       "Failed to create presets folder: ",
                                       "Presets path exists but is not a directory: ",
                                       "Presets folder cannot be a symlink: ",
                                       preset_files::check_ascii_preset_id,
                                       preset_files::PresetStore::TempName::hidden_random};

// The indexes follow kPresetFields: 0 is the id, 5 is updatedAt. The description at 2 keeps its
// absence; the others are unwrapped into plain strings.
PresetData from_values(const view::Values& v) {
  return {v.text(0).value_or(""), v.text(1).value_or(""), v.text(2), v.text(3).value_or(""),
          v.text(4).value_or(""), v.text(5).value_or("")};
}

}  // namespace

// The keys must stay those of kPresetFields, or parse_preset_data could not read back what is
// written here.
Json to_json(const PresetData& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  if (p.description) out["description"] = *p.description;
  out["settings"] = p.settings;
  out["createdAt"] = p.created_at;
  out["updatedAt"] = p.updated_at;
  return out;
}

Result<PresetData> parse_preset_data(std::string_view text) {
  LRV_TRY_ASSIGN(auto values, preset_files::read_record(text, kPreset));
  return from_values(values);
}

Result<Path> preset_path(std::string_view id) { return kStore.file(id); }

Result<void> parse_settings_json(std::string_view text) {
  // Looked for before the full read, so a fault at the start of the text is the one reported.
  auto fault = utils::json_read::leading_mark_fault(text);
  if (fault) return Error(fmt::format("Invalid settings JSON: {}", *fault));
  // Only success or failure counts; the parsed record is dropped.
  if (auto read = records::parse_user_settings(text); !read)
    return Error(fmt::format("Invalid settings JSON: {}", read.error()));
  return ok();
}

namespace {
// Must stand below kStore: objects at namespace scope in one file are initialised in the order of
// their definitions, and this one is built from kStore.
const preset_files::PresetKind<PresetData, PresetInput> kKind{
    kStore,           "preset",           "Preset not found: ", "struct PresetInput", "settings", &PresetInput::settings,
    parse_settings_json, parse_preset_data, to_json};
}  // namespace

Result<PresetData> save_preset(const PresetInput& input, std::string_view now) { return kKind.save(input, now); }
Result<std::vector<PresetData>> load_presets() { return kKind.load(); }
Result<std::optional<PresetData>> get_preset(std::string_view id) { return kKind.get(id); }
Result<void> delete_preset(std::string_view id) { return kKind.remove(id); }

Result<Json> save_preset_cmd(const Args& args, App&) { return kKind.save_cmd(args); }
Result<Json> load_presets_cmd(const Args&, App&) { return kKind.load_cmd(); }
Result<Json> get_preset_cmd(const Args& args, App&) { return kKind.get_cmd(args); }
Result<Json> delete_preset_cmd(const Args& args, App&) { return kKind.delete_cmd(args); }

}  // namespace lorevane::commands::settings

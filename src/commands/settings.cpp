#include "commands/settings.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "commands/preset_files.hpp"
#include "platform/process.hpp"
#include "records/list_json.hpp"
#include "records/message.hpp"
#include "records/user_data.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/time_format.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::settings {
namespace {

namespace view = records::view;
using utils::os_error_text;
using utils::path_to_string;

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

PresetData from_values(const view::Values& v) {
  return {v.text(0).value_or(""), v.text(1).value_or(""), v.text(2), v.text(3).value_or(""),
          v.text(4).value_or(""), v.text(5).value_or("")};
}

PresetInput read_input(const Args& args) {
  Json v = args.required<Json>("input");
  try {
    if (!v.is_object()) throw utils::json_read::ReadError(utils::json_read::invalid_type(v, "struct PresetInput"));
    PresetInput in;
    in.id = utils::json_read::optional_field<std::string>(v, "id");
    in.name = utils::json_read::field<std::string>(v, "name");
    in.description = utils::json_read::optional_field<std::string>(v, "description");
    in.settings = utils::json_read::field<std::string>(v, "settings");
    return in;
  } catch (const utils::json_read::ReadError& e) {
    throw ArgumentError(args.argument_error("input", e.what()));
  }
}

}  // namespace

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

Result<Path> presets_dir() { return kStore.dir(); }

Result<Path> ensure_presets_dir() { return kStore.ensure_dir(); }

Result<Path> preset_path(std::string_view id) { return kStore.file(id); }

Result<void> parse_settings_json(std::string_view text) {
  auto fault = utils::json_read::leading_mark_fault(text);
  if (fault) return Error(fmt::format("Invalid settings JSON: {}", *fault));
  if (auto read = records::parse_user_settings(text); !read)
    return Error(fmt::format("Invalid settings JSON: {}", read.error()));
  return ok();
}

Result<PresetData> save_preset(const PresetInput& input, std::string_view now) {
  LRV_TRY(parse_settings_json(input.settings));
  std::string id = input.id ? *input.id : records::new_uuid_v4();

  std::string created_at(now);
  {
    LRV_TRY_ASSIGN(Path file, preset_path(id));
    if (utils::exists_followed(file)) {
      LRV_TRY_ASSIGN(PresetData stored, preset_files::read_preset_file(file, "Failed to read existing preset: ",
                                                                       "Failed to parse existing preset: ",
                                                                       parse_preset_data));
      created_at = std::move(stored.created_at);
    }
  }
  PresetData record{id, input.name, input.description, input.settings, created_at, std::string(now)};

  LRV_TRY(ensure_presets_dir());
  LRV_TRY_ASSIGN(Path file, preset_path(id));
  std::string bytes;
  try {
    bytes = to_json(record).dump(2);
  } catch (const Json::exception& e) {
    return Error(fmt::format("Failed to serialize preset: {}", e.what()));
  }
  LRV_TRY(kStore.write(file, bytes));
  return record;
}

Result<std::vector<PresetData>> load_presets() {
  LRV_TRY_ASSIGN(Path dir, presets_dir());
  return preset_files::load_by_name<PresetData>(dir, "Failed to read presets folder: ", "preset", parse_preset_data);
}

Result<std::optional<PresetData>> get_preset(std::string_view id) {
  LRV_TRY_ASSIGN(Path file, preset_path(id));
  if (!utils::exists_followed(file)) return std::optional<PresetData>();
  LRV_TRY_ASSIGN(PresetData stored, preset_files::read_preset_file(file, "Failed to read preset: ",
                                                                   "Failed to parse preset: ", parse_preset_data));
  return std::optional<PresetData>(std::move(stored));
}

Result<void> delete_preset(std::string_view id) {
  LRV_TRY_ASSIGN(Path file, preset_path(id));
  if (!utils::exists_followed(file)) return Error(fmt::format("Preset not found: {}", id));
  if (::unlink(file.c_str()) != 0) return Error(fmt::format("Failed to delete preset: {}", os_error_text(errno)));
  return ok();
}

Result<Json> save_preset_cmd(const Args& args, App&) {
  PresetInput input = read_input(args);
  LRV_TRY_ASSIGN(PresetData saved, save_preset(input, utils::now_rfc3339()));
  return to_json(saved);
}

Result<Json> load_presets_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto presets, load_presets());
  return records::to_json(presets);
}

Result<Json> get_preset_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("id");
  LRV_TRY_ASSIGN(auto preset, get_preset(id));
  return preset ? to_json(*preset) : Json(nullptr);
}

Result<Json> delete_preset_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("id");
  LRV_TRY(delete_preset(id));
  return Json(nullptr);
}

}  // namespace lorevane::commands::settings

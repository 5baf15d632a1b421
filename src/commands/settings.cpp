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

// A path as the texts show it: quoted, backslashes and quotes escaped.
std::string quote_path(const Path& path) {
  std::string out = "\"";
  for (char c : path_to_string(path)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Written through a fresh `.preset-XXXXXX.tmp` that no one else can have
// opened: mkostemps draws the six characters from the 62 letters and digits
// and creates the file exclusively, mode 0600, drawing again when a name is
// taken. Whatever fails after the creation removes the temporary file.
Result<void> write_preset_file(const Path& target, std::string_view bytes) {
  Path folder = target.parent_path();
  if (folder.empty()) return Error("Failed to get parent directory");
  std::string temp = path_to_string(folder / ".preset-XXXXXX.tmp");
  utils::UniqueFd fd(::mkostemps(temp.data(), 4, O_CLOEXEC));
  if (!fd) {
    int err = errno;
    if (err == EEXIST) return Error(fmt::format("Failed to create temp file: too many temporary files exist at path {}", quote_path(folder)));
    return Error(fmt::format("Failed to create temp file: {} at path {}", os_error_text(err), quote_path(temp)));
  }
  auto fail = [&](std::string message) {
    fd.reset();
    ::unlink(temp.c_str());
    return Error(std::move(message));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("Failed to write temp file: {} at path {}", os_error_text(errno), quote_path(temp)));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(fmt::format("Failed to sync temp file: {}", os_error_text(errno)));
  if (fd.reset() != 0) return fail(fmt::format("Failed to write temp file: {} at path {}", os_error_text(errno), quote_path(temp)));
  return utils::replace_file(temp, target, utils::LinkTarget::replace);
}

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

Result<Path> presets_dir() { return preset_files::preset_folder("presets"); }

Result<Path> ensure_presets_dir() {
  LRV_TRY_ASSIGN(Path dir, presets_dir());
  if (!utils::exists_followed(dir)) {
    if (auto made = preset_files::create_private_folder(dir); !made)
      return Error(fmt::format("Failed to create presets folder: {}", made.error()));
  } else if (!utils::is_directory_followed(dir)) {
    return Error(fmt::format("Presets path exists but is not a directory: {}", path_to_string(dir)));
  }
  preset_files::keep_private(dir);
  return dir;
}

Result<Path> preset_path(std::string_view id) {
  LRV_TRY(preset_files::check_ascii_preset_id(id));
  LRV_TRY_ASSIGN(Path dir, presets_dir());
  return dir / (std::string(id) + ".json");
}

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
  LRV_TRY(write_preset_file(file, bytes));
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

/*
 * Stores each preset as a JSON file named by its id, and saves, lists, fetches and deletes these
 * files. An operation on a given id turns it into a path through the shared store and checks what
 * lies there without following links, and only then reads, writes or unlinks. Saving also checks
 * that both embedded JSON texts are objects and derives a summary from them, which is written into
 * the record. Listing skips entries it cannot use, while fetching or updating one preset reports
 * them as errors.
 */
#include "commands/unified_presets.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "commands/preset_files.hpp"
#include "platform/process.hpp"
#include "utils/random.hpp"
#include "records/list_json.hpp"
#include "records/message.hpp"
#include "utils/fs.hpp"
#include "utils/time_format.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::unified_presets {
namespace {

namespace view = records::view;
using utils::os_error_text;

// The limit counts code points, not bytes: an id of 64 "é" takes 128 bytes in UTF-8 and is still
// within it.
constexpr std::size_t kMaxIdChars = 64;

// A random part in the temporary name, so that two saves of one preset
// never share a temporary file.
const preset_files::PresetStore kStore{"unified-presets",
                                       "Failed to create unified presets folder: ",
                                       "",
                                       "Unified presets folder cannot be a symlink: ",
                                       validate_unified_preset_id,
                                       preset_files::PresetStore::TempName::random_hex};

// The order is a contract: summary_from reads these entries by index, 0 for settingsCount up to 6
// for hasEnvVars. An entry inserted in the middle shifts every later one, so the indexes there
// must change with it.
constexpr view::Field kSummaryFields[] = {
    {"settingsCount", view::Kind::unsigned_int, true},   {"model", view::Kind::text},
    {"mcpServerCount", view::Kind::unsigned_int, true},  {"mcpServerNames", view::Kind::text_list, true},
    {"hasPermissions", view::Kind::flag, true},          {"hasHooks", view::Kind::flag, true},
    {"hasEnvVars", view::Kind::flag, true},
};
constexpr view::Spec kSummary{"struct UnifiedPresetSummary", kSummaryFields};
// Read by index too, in parse_unified_preset_data. Entry 7 is nested and points at kSummary, which
// therefore has to be defined above.
constexpr view::Field kPresetFields[] = {
    {"id", view::Kind::text, true},         {"name", view::Kind::text, true},
    {"description", view::Kind::text},      {"createdAt", view::Kind::text, true},
    {"updatedAt", view::Kind::text, true},  {"settings", view::Kind::text, true},
    {"mcpServers", view::Kind::text, true}, {"summary", view::Kind::nested, true, &kSummary},
};
constexpr view::Spec kPreset{"struct UnifiedPresetData", kPresetFields};

// The settings keys a summary counts.
constexpr std::array<std::string_view, 8> kCountedKeys = {
    "model", "language", "permissions", "hooks", "env", "alwaysThinkingEnabled", "autoUpdatesChannel", "attribution",
};

// Accepts letters and digits of any script through the ICU properties, so "é" and "²" pass as well
// as "a" and "7". Characters such as "_", ".", "/" and the space belong to none of these classes
// and are refused.
bool id_character(UChar32 c) {
  if (c == '-') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Malformed text becomes a JSON null instead of an error, so the summary can be built from any
// input: lookups in a null find nothing.
SortedJson parse_or_null(std::string_view text) {
  try {
    return utils::json_read::parse_sorted_text(text);
  } catch (const utils::json_read::ReadError&) {
    return nullptr;
  }
}

// Gives null both for a missing key and for a value that is not an object, which lets callers
// chain lookups without checking types first. A key that holds a JSON null is still found. The
// pointer refers into `obj` and must not outlive it.
const SortedJson* member(const SortedJson& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool non_empty_object(const SortedJson* v) { return v && v->is_object() && !v->empty(); }

// The indexes follow kSummaryFields. An absent number or flag falls back to 0 or false, while an
// absent model stays empty.
UnifiedPresetSummary summary_from(const view::Values& v) {
  UnifiedPresetSummary s;
  s.settings_count = v.unsigned_int(0).value_or(0);
  s.model = v.text(1);
  s.mcp_server_count = v.unsigned_int(2).value_or(0);
  if (auto names = v.json(3)) s.mcp_server_names = names->get<std::vector<std::string>>();
  s.has_permissions = v.flag(4).value_or(false);
  s.has_hooks = v.flag(5).value_or(false);
  s.has_env_vars = v.flag(6).value_or(false);
  return s;
}

// Callers run check_regular_file_not_symlink on the path first; this function does not repeat that
// check.
Result<UnifiedPresetData> read_stored(const Path& file) {
  return preset_files::read_preset_file(file, "Failed to read preset: ", "Failed to parse preset: ",
                                        parse_unified_preset_data);
}

// Settings and servers arrive as strings that contain JSON, and here they are only required to be
// strings; validate_preset_objects looks inside them later.
UnifiedPresetInput read_input(const Args& args) {
  Json v = args.required<Json>("input");
  try {
    // Thrown inside the try on purpose: the handler below turns it, like a bad field, into an
    // ArgumentError that names "input".
    if (!v.is_object()) throw utils::json_read::ReadError(utils::json_read::invalid_type(v, "struct UnifiedPresetInput"));
    UnifiedPresetInput in;
    in.id = utils::json_read::optional_field<std::string>(v, "id");
    in.name = utils::json_read::field<std::string>(v, "name");
    in.description = utils::json_read::optional_field<std::string>(v, "description");
    in.settings = utils::json_read::field<std::string>(v, "settings");
    in.mcp_servers = utils::json_read::field<std::string>(v, "mcpServers");
    return in;
  } catch (const utils::json_read::ReadError& e) {
    throw ArgumentError(args.argument_error("input", e.what()));
  }
}

}  // namespace

Json to_json(const UnifiedPresetSummary& s) {
  Json out = Json::object();
  out["settingsCount"] = s.settings_count;
  if (s.model) out["model"] = *s.model;
  out["mcpServerCount"] = s.mcp_server_count;
  out["mcpServerNames"] = s.mcp_server_names;
  out["hasPermissions"] = s.has_permissions;
  out["hasHooks"] = s.has_hooks;
  out["hasEnvVars"] = s.has_env_vars;
  return out;
}

// Gives both the stored file and the command replies their shape. Settings and servers go out as
// strings, not as nested objects, so their text keeps its own spacing and key order. An absent
// description is left out instead of written as null.
Json to_json(const UnifiedPresetData& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  if (p.description) out["description"] = *p.description;
  out["createdAt"] = p.created_at;
  out["updatedAt"] = p.updated_at;
  out["settings"] = p.settings;
  out["mcpServers"] = p.mcp_servers;
  out["summary"] = to_json(p.summary);
  return out;
}

Result<UnifiedPresetData> parse_unified_preset_data(std::string_view text) {
  LRV_TRY_ASSIGN(auto v, preset_files::read_record(text, kPreset));
  UnifiedPresetData p{v.text(0).value_or(""), v.text(1).value_or(""), v.text(2), v.text(3).value_or(""),
                      v.text(4).value_or(""), v.text(5).value_or(""), v.text(6).value_or(""), {}};
  // The summary is taken as stored, not recomputed from the settings, so a change to the summary
  // rules reaches an existing preset only when it is saved again.
  if (const auto* summary = v.nested(7)) p.summary = summary_from(*summary);
  return p;
}

Result<Path> unified_presets_dir() { return kStore.dir(); }

Result<Path> ensure_unified_presets_dir() { return kStore.ensure_dir(); }

// Errors are ranked: empty, then too long, then bad characters. An id of 70 characters with a "/"
// in it is therefore reported as too long.
Result<void> validate_unified_preset_id(std::string_view id) {
  if (id.empty()) return Error("Preset ID cannot be empty");
  std::size_t count = 0;
  bool allowed = true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  auto length = static_cast<std::int32_t>(id.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves `i` past one code point and gives a negative value for ill-formed UTF-8, which
    // counts as one character and fails the test below. The loop runs on after a bad character so
    // that the count is complete.
    U8_NEXT(bytes, i, length, c);
    ++count;
    if (c < 0 || !id_character(c)) allowed = false;
  }
  if (count > kMaxIdChars) return Error("Preset ID too long (max 64 characters)");
  if (!allowed) return Error("Preset ID must contain only alphanumeric characters and hyphens");
  return ok();
}

Result<Path> unified_preset_path(std::string_view id) { return kStore.file(id); }

// False means nothing is there, true means the path may be used, and an error means it must not be
// touched. Callers decide what absence means: save fails, get answers empty and delete succeeds.
Result<bool> check_regular_file_not_symlink(const Path& path) {
  struct stat st {};
  // lstat reports on a link itself; stat would follow it, and the symlink test below could never
  // match.
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is not a directory, so the file cannot exist and counts
    // as absent.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return Error(fmt::format("Failed to check path safety: {}", os_error_text(errno)));
  }
  if (S_ISLNK(st.st_mode)) return Error("Refusing to operate on symlink");
  if (S_ISDIR(st.st_mode)) return Error("Path is not a regular file");
  return true;
}

// Settings are checked before servers, so when both are wrong only the settings error is returned.
// The text "[]" parses but gets the object error, "{" gets the parse error, and "{}" passes.
Result<void> validate_preset_objects(const UnifiedPresetInput& input) {
  struct Check {
    std::string_view text, parse_error, kind_error;
  };
  const Check checks[] = {
      {input.settings, "Invalid settings JSON: {}", "Settings must be a JSON object"},
      {input.mcp_servers, "Invalid mcp_servers JSON: {}", "MCP servers must be a JSON object"},
  };
  for (const auto& c : checks) {
    try {
      if (!utils::json_read::parse_sorted_text(c.text).is_object()) return Error(std::string(c.kind_error));
    } catch (const utils::json_read::ReadError& e) {
      // The format string is picked at run time from the table, so fmt needs the runtime wrapper
      // in place of its compile-time check.
      return Error(fmt::format(fmt::runtime(c.parse_error), e.what()));
    }
  }
  return ok();
}

// For settings of {"model":"x","hooks":{},"theme":"dark"} the count is 2, since "theme" is not a
// counted key; the model is "x", and has_hooks is false because the object is empty. A key counts
// by its presence alone, whatever its value.
UnifiedPresetSummary summarize_unified_preset(std::string_view settings_text, std::string_view servers_text) {
  SortedJson settings = parse_or_null(settings_text);
  SortedJson servers = parse_or_null(servers_text);
  UnifiedPresetSummary s;
  for (auto key : kCountedKeys)
    if (member(settings, std::string(key))) ++s.settings_count;
  // A model that is not a string still adds to the count above, but its value is not kept.
  if (const auto* model = member(settings, "model"); model && model->is_string()) s.model = model->get<std::string>();
  if (servers.is_object()) {
    // The value's keys already come in byte order.
    for (auto it = servers.begin(); it != servers.end(); ++it) s.mcp_server_names.push_back(it.key());
    s.mcp_server_count = s.mcp_server_names.size();
  }
  // The permissions object alone is not enough: one of the three lists must have an entry, so
  // {"allow":[]} leaves the flag false.
  if (const auto* permissions = member(settings, "permissions"); permissions && permissions->is_object()) {
    for (const char* key : {"allow", "deny", "ask"})
      if (const auto* list = member(*permissions, key); list && list->is_array() && !list->empty())
        s.has_permissions = true;
  }
  s.has_hooks = non_empty_object(member(settings, "hooks"));
  s.has_env_vars = non_empty_object(member(settings, "env"));
  return s;
}

Result<void> write_unified_preset_file(const Path& target, std::string_view bytes) { return kStore.write(target, bytes); }

// Without an id this creates a preset; with one it updates an existing preset and never creates
// it. The caller supplies `now`, which becomes the update time and, for a new preset, also the
// creation time.
Result<UnifiedPresetData> save_unified_preset(const UnifiedPresetInput& input, std::string_view now) {
  // The folder comes before the input checks, so a save refused for bad JSON may still have
  // created it.
  LRV_TRY(ensure_unified_presets_dir());
  LRV_TRY(validate_preset_objects(input));
  UnifiedPresetSummary summary = summarize_unified_preset(input.settings, input.mcp_servers);
  std::string id;
  std::string created_at(now);
  if (!input.id) {
    id = records::new_uuid_v4();
  } else {
    id = *input.id;
    LRV_TRY_ASSIGN(Path file, unified_preset_path(id));
    LRV_TRY_ASSIGN(bool present, check_regular_file_not_symlink(file));
    if (!present) return Error("Preset not found");
    // The old record is read only for its creation time. If it cannot be parsed the save fails and
    // the file stays as it was.
    LRV_TRY_ASSIGN(UnifiedPresetData stored, read_stored(file));
    created_at = std::move(stored.created_at);
  }
  UnifiedPresetData record{id,           input.name,         input.description, std::move(created_at),
                           std::string(now), input.settings, input.mcp_servers, std::move(summary)};
  LRV_TRY_ASSIGN(Path file, unified_preset_path(id));
  std::string bytes;
  // dump throws when a string is not valid UTF-8. Catching it here turns that into an ordinary
  // error before any file is touched.
  try {
    bytes = to_json(record).dump(2);
  } catch (const Json::exception& e) {
    return Error(fmt::format("Failed to serialize preset: {}", e.what()));
  }
  LRV_TRY(write_unified_preset_file(file, bytes));
  return record;
}

Result<std::vector<UnifiedPresetData>> load_unified_presets() {
  std::vector<UnifiedPresetData> out;
  auto dir = unified_presets_dir();
  // A folder that cannot be resolved or does not exist yet means no presets, not a failure; only a
  // folder that exists but cannot be listed is an error.
  if (!dir || !utils::exists_followed(*dir)) return out;
  auto listing = preset_files::list_json_entries(*dir);
  if (!listing) return Error(fmt::format("Failed to read presets folder: {}", listing.error()));
  // An entry the listing cannot deliver is passed over like a broken file.
  for (const Path& path : listing->paths) {
    auto present = check_regular_file_not_symlink(path);
    // Covers both a refused path, such as a symlink, and a file that vanished after the listing.
    if (!present || !*present) continue;
    if (auto record = read_stored(path)) out.push_back(std::move(*record));
  }
  // Compares the time texts byte by byte without parsing them; records with equal times keep their
  // listing order.
  preset_files::stable_sort_by_bytes(
      out, [](const UnifiedPresetData& p) -> const std::string& { return p.updated_at; }, true);
  return out;
}

// Two levels of result: an empty optional for a preset that does not exist, and an error for a bad
// id, a refused path or a file that cannot be read.
Result<std::optional<UnifiedPresetData>> get_unified_preset(std::string_view id) {
  LRV_TRY_ASSIGN(Path file, unified_preset_path(id));
  LRV_TRY_ASSIGN(bool present, check_regular_file_not_symlink(file));
  if (!present) return std::optional<UnifiedPresetData>();
  LRV_TRY_ASSIGN(UnifiedPresetData stored, read_stored(file));
  return std::optional<UnifiedPresetData>(std::move(stored));
}

Result<void> delete_unified_preset(std::string_view id) {
  LRV_TRY_ASSIGN(Path file, unified_preset_path(id));
  LRV_TRY_ASSIGN(bool present, check_regular_file_not_symlink(file));
  // Deleting a preset that is not there succeeds, so a repeated delete is harmless.
  if (!present) return ok();
  if (::unlink(file.c_str()) != 0) return Error(fmt::format("Failed to delete preset: {}", os_error_text(errno)));
  return ok();
}

Result<Json> save_unified_preset_cmd(const Args& args, App&) {
  UnifiedPresetInput input = read_input(args);
  // The clock is read once, so a new preset gets identical creation and update times.
  LRV_TRY_ASSIGN(UnifiedPresetData saved, save_unified_preset(input, utils::now_rfc3339()));
  return to_json(saved);
}

Result<Json> load_unified_presets_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto presets, load_unified_presets());
  return records::to_json(presets);
}

Result<Json> get_unified_preset_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("id");
  LRV_TRY_ASSIGN(auto preset, get_unified_preset(id));
  // A missing preset is answered with JSON null, which the caller can tell from an error.
  return preset ? to_json(*preset) : Json(nullptr);
}

Result<Json> delete_unified_preset_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("id");
  LRV_TRY(delete_unified_preset(id));
  return Json(nullptr);
}

}  // namespace lorevane::commands::unified_presets

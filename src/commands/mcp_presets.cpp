#include "commands/mcp_presets.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "commands/preset_files.hpp"
#include "commands/quorel_settings.hpp"
#include "platform/process.hpp"
#include "records/list_json.hpp"
#include "records/message.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/time_format.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::mcp_presets {
namespace {

namespace view = records::view;
using utils::os_error_text;
using utils::path_to_string;

constexpr view::Field kPresetFields[] = {
    {"id", view::Kind::text, true},        {"name", view::Kind::text, true},
    {"description", view::Kind::text},     {"servers", view::Kind::text, true},
    {"createdAt", view::Kind::text, true}, {"updatedAt", view::Kind::text},
};
constexpr view::Spec kPreset{"struct MCPPresetData", kPresetFields};

const preset_files::PresetStore kStore{"mcp-presets",
                                       "Failed to create MCP presets folder: ",
                                       "MCP presets path exists but is not a directory: ",
                                       "MCP presets folder cannot be a symlink: ",
                                       preset_files::check_ascii_preset_id,
                                       preset_files::PresetStore::TempName::clock};

MCPPresetInput read_input(const Args& args) {
  Json v = args.required<Json>("input");
  try {
    if (!v.is_object()) throw utils::json_read::ReadError(utils::json_read::invalid_type(v, "struct MCPPresetInput"));
    MCPPresetInput in;
    in.id = utils::json_read::optional_field<std::string>(v, "id");
    in.name = utils::json_read::field<std::string>(v, "name");
    in.description = utils::json_read::optional_field<std::string>(v, "description");
    in.servers = utils::json_read::field<std::string>(v, "servers");
    return in;
  } catch (const utils::json_read::ReadError& e) {
    throw ArgumentError(args.argument_error("input", e.what()));
  }
}

}  // namespace

Json to_json(const MCPPresetData& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  if (p.description) out["description"] = *p.description;
  out["servers"] = p.servers;
  out["createdAt"] = p.created_at;
  if (p.updated_at) out["updatedAt"] = *p.updated_at;
  return out;
}

Result<MCPPresetData> parse_mcp_preset_data(std::string_view text) {
  LRV_TRY_ASSIGN(auto v, preset_files::read_record(text, kPreset));
  return MCPPresetData{v.text(0).value_or(""), v.text(1).value_or(""), v.text(2),
                       v.text(3).value_or(""), v.text(4).value_or(""), v.text(5)};
}

Result<Path> mcp_presets_dir() { return kStore.dir(); }

Result<Path> ensure_mcp_presets_dir() { return kStore.ensure_dir(); }

Result<Path> mcp_preset_path(std::string_view id) { return kStore.file(id); }

Result<void> parse_mcp_servers_json(std::string_view text) {
  if (auto servers = quorel_settings::parse_mcp_server_map(text); !servers)
    return Error(fmt::format("Invalid MCP servers JSON: {}", servers.error()));
  return ok();
}

Result<std::string> read_existing_created_at(std::string_view id, std::string_view now) {
  LRV_TRY_ASSIGN(Path file, mcp_preset_path(id));
  if (!utils::exists_followed(file)) return std::string(now);
  LRV_TRY_ASSIGN(MCPPresetData stored, preset_files::read_preset_file(file, "Failed to read existing MCP preset: ",
                                                                      "Failed to parse existing MCP preset: ",
                                                                      parse_mcp_preset_data));
  return std::move(stored.created_at);
}

Result<void> write_mcp_preset_file(const MCPPresetData& record) {
  LRV_TRY(ensure_mcp_presets_dir());
  LRV_TRY_ASSIGN(Path file, mcp_preset_path(record.id));
  std::string bytes;
  try {
    bytes = to_json(record).dump(2);
  } catch (const Json::exception& e) {
    return Error(fmt::format("Failed to serialize MCP preset: {}", e.what()));
  }
  return kStore.write(file, bytes);
}

Result<MCPPresetData> save_mcp_preset(const MCPPresetInput& input, std::string_view now) {
  LRV_TRY(parse_mcp_servers_json(input.servers));
  std::string id = input.id ? *input.id : records::new_uuid_v4();
  LRV_TRY_ASSIGN(std::string created_at, read_existing_created_at(id, now));
  MCPPresetData record{id, input.name, input.description, input.servers, std::move(created_at), std::string(now)};
  LRV_TRY(write_mcp_preset_file(record));
  return record;
}

Result<std::vector<MCPPresetData>> load_mcp_presets() {
  LRV_TRY_ASSIGN(Path dir, mcp_presets_dir());
  return preset_files::load_by_name<MCPPresetData>(dir, "Failed to read MCP presets folder: ", "MCP preset", parse_mcp_preset_data);
}

Result<std::optional<MCPPresetData>> get_mcp_preset(std::string_view id) {
  LRV_TRY_ASSIGN(Path file, mcp_preset_path(id));
  if (!utils::exists_followed(file)) return std::optional<MCPPresetData>();
  LRV_TRY_ASSIGN(MCPPresetData stored, preset_files::read_preset_file(file, "Failed to read MCP preset: ",
                                                                      "Failed to parse MCP preset: ",
                                                                      parse_mcp_preset_data));
  return std::optional<MCPPresetData>(std::move(stored));
}

Result<void> delete_mcp_preset(std::string_view id) {
  LRV_TRY_ASSIGN(Path file, mcp_preset_path(id));
  if (!utils::exists_followed(file)) return Error(fmt::format("MCP preset not found: {}", id));
  if (::unlink(file.c_str()) != 0) return Error(fmt::format("Failed to delete MCP preset: {}", os_error_text(errno)));
  return ok();
}

Result<Json> save_mcp_preset_cmd(const Args& args, App&) {
  MCPPresetInput input = read_input(args);
  LRV_TRY_ASSIGN(MCPPresetData saved, save_mcp_preset(input, utils::now_rfc3339()));
  return to_json(saved);
}

Result<Json> load_mcp_presets_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto presets, load_mcp_presets());
  return records::to_json(presets);
}

Result<Json> get_mcp_preset_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("id");
  LRV_TRY_ASSIGN(auto preset, get_mcp_preset(id));
  return preset ? to_json(*preset) : Json(nullptr);
}

Result<Json> delete_mcp_preset_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("id");
  LRV_TRY(delete_mcp_preset(id));
  return Json(nullptr);
}

}  // namespace lorevane::commands::mcp_presets

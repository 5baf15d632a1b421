/*
 * Stores MCP presets by wiring a folder store, a field table and a check of the servers text into
 * one shared preset kind object. The free functions and the command handlers both forward to that
 * object, so they follow the same rules. On a save it is given the servers check, and on a read
 * the parser that turns file text back into a record.
 */
#include "commands/mcp_presets.hpp"

#include <fmt/format.h>

#include "commands/preset_kind.hpp"
#include "commands/quorel_settings.hpp"

namespace lorevane::commands::mcp_presets {
namespace {

namespace view = records::view;

// Row position is the index that parse_mcp_preset_data passes to v.text, so a row moved here must
// be renumbered there. The rows without the flag are the ones MCPPresetData holds as optional.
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
  // Indexes follow kPresetFields: 2 and 5 stay optional, while the others fall back to an empty
  // string.
  return MCPPresetData{v.text(0).value_or(""), v.text(1).value_or(""), v.text(2),
                       v.text(3).value_or(""), v.text(4).value_or(""), v.text(5)};
}

Result<Path> mcp_preset_path(std::string_view id) { return kStore.file(id); }

Result<void> parse_mcp_servers_json(std::string_view text) {
  // The parsed map is dropped and just its success counts, so the caller's text is left untouched.
  if (auto servers = quorel_settings::parse_mcp_server_map(text); !servers)
    return Error(fmt::format("Invalid MCP servers JSON: {}", servers.error()));
  return ok();
}

namespace {
// Must stay below kStore: namespace-scope objects in one source file are initialised in order of
// definition, and this one is built from the store.
const preset_files::PresetKind<MCPPresetData, MCPPresetInput> kKind{
    kStore,          "MCP preset",           "MCP preset not found: ", "struct MCPPresetInput", "servers",
    &MCPPresetInput::servers, parse_mcp_servers_json, parse_mcp_preset_data, to_json};
}  // namespace

Result<MCPPresetData> save_mcp_preset(const MCPPresetInput& input, std::string_view now) {
  return kKind.save(input, now);
}
Result<std::vector<MCPPresetData>> load_mcp_presets() { return kKind.load(); }
Result<std::optional<MCPPresetData>> get_mcp_preset(std::string_view id) { return kKind.get(id); }
Result<void> delete_mcp_preset(std::string_view id) { return kKind.remove(id); }

Result<Json> save_mcp_preset_cmd(const Args& args, App&) { return kKind.save_cmd(args); }
Result<Json> load_mcp_presets_cmd(const Args&, App&) { return kKind.load_cmd(); }
Result<Json> get_mcp_preset_cmd(const Args& args, App&) { return kKind.get_cmd(args); }
Result<Json> delete_mcp_preset_cmd(const Args& args, App&) { return kKind.delete_cmd(args); }

}  // namespace lorevane::commands::mcp_presets

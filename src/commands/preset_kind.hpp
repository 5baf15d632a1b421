#pragma once
// The bodies of the commands of a kind of preset that holds one text of its
// own beside its name and description (the settings presets and the MCP
// presets): save, list, get and delete. Each kind gives its store, its
// records and the words its texts name it by.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/preset_files.hpp"
#include "records/message.hpp"
#include "utils/fs.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::preset_files {

// `Data` is {id, name, description, text, created at, updated at} and
// `Input` {id, name, description, text}, in that order.
template <class Data, class Input>
struct PresetKind {
  const PresetStore& store;
  // One preset in the texts: "Failed to read {noun}: …" ("preset", "MCP preset").
  std::string_view noun;
  // Before the id of a preset that is not there: "Preset not found: ".
  std::string_view not_found;
  // The input's type in the reader's texts ("struct PresetInput"), and the
  // key and member of its text.
  std::string_view input_type;
  std::string_view text_key;
  std::string Input::*text;
  // The text's own check, before anything is looked at.
  Result<void> (*check_text)(std::string_view text);
  Result<Data> (*parse)(std::string_view file_text);
  Json (*to_json)(const Data& preset);

  // `now` is the save's time text: the updated time, and the created time of
  // a preset without a file.
  Result<Data> save(const Input& input, std::string_view now) const {
    LRV_TRY(check_text(input.*text));
    std::string id = input.id ? *input.id : records::new_uuid_v4();
    std::string created_at(now);
    {
      LRV_TRY_ASSIGN(Path file, store.file(id));
      if (utils::exists_followed(file)) {
        LRV_TRY_ASSIGN(Data stored, read_preset_file(file, fmt::format("Failed to read existing {}: ", noun),
                                                     fmt::format("Failed to parse existing {}: ", noun), parse));
        created_at = std::move(stored.created_at);
      }
    }
    Data record{id, input.name, input.description, input.*text, std::move(created_at), std::string(now)};
    LRV_TRY(store.ensure_dir());
    LRV_TRY_ASSIGN(Path file, store.file(id));
    std::string bytes;
    try {
      bytes = to_json(record).dump(2);
    } catch (const Json::exception& e) {
      return Error(fmt::format("Failed to serialize {}: {}", noun, e.what()));
    }
    LRV_TRY(store.write(file, bytes));
    return record;
  }

  // Sorted by name; files that cannot be read are passed over with a
  // warning line on the standard error stream.
  Result<std::vector<Data>> load() const {
    LRV_TRY_ASSIGN(Path dir, store.dir());
    return load_by_name<Data>(dir, fmt::format("Failed to read {}s folder: ", noun), noun, parse);
  }

  Result<std::optional<Data>> get(std::string_view id) const {
    LRV_TRY_ASSIGN(Path file, store.file(id));
    if (!utils::exists_followed(file)) return std::optional<Data>();
    LRV_TRY_ASSIGN(Data stored, read_preset_file(file, fmt::format("Failed to read {}: ", noun),
                                                 fmt::format("Failed to parse {}: ", noun), parse));
    return std::optional<Data>(std::move(stored));
  }

  Result<void> remove(std::string_view id) const {
    LRV_TRY_ASSIGN(Path file, store.file(id));
    if (!utils::exists_followed(file)) return Error(fmt::format("{}{}", not_found, id));
    if (::unlink(file.c_str()) != 0)
      return Error(fmt::format("Failed to delete {}: {}", noun, utils::os_error_text(errno)));
    return ok();
  }

  Result<Json> save_cmd(const Args& args) const {
    LRV_TRY_ASSIGN(Data saved, save(read_input(args), utils::now_rfc3339()));
    return to_json(saved);
  }
  Result<Json> load_cmd() const {
    LRV_TRY_ASSIGN(auto presets, load());
    Json out = Json::array();
    for (const Data& p : presets) out.push_back(to_json(p));
    return out;
  }
  Result<Json> get_cmd(const Args& args) const {
    LRV_TRY_ASSIGN(auto preset, get(args.required<std::string>("id")));
    return preset ? to_json(*preset) : Json(nullptr);
  }
  Result<Json> delete_cmd(const Args& args) const {
    LRV_TRY(remove(args.required<std::string>("id")));
    return Json(nullptr);
  }

 private:
  Input read_input(const Args& args) const {
    namespace read = utils::json_read;
    Json v = args.required<Json>("input");
    try {
      if (!v.is_object()) throw read::ReadError(read::invalid_type(v, input_type));
      Input in;
      in.id = read::optional_field<std::string>(v, "id");
      in.name = read::field<std::string>(v, "name");
      in.description = read::optional_field<std::string>(v, "description");
      in.*text = read::field<std::string>(v, text_key);
      return in;
    } catch (const read::ReadError& e) {
      throw ArgumentError(args.argument_error("input", e.what()));
    }
  }
};

}  // namespace lorevane::commands::preset_files

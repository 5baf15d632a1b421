#pragma once
// The store of the three preset folders under ~/.lorevane: one preset a
// file `<id>.json` in a private folder of its kind, written through the one
// write-then-replace. Each kind keeps its own id rule, texts and temporary
// names (a `PresetStore` of its own); what they share is the folder's place
// and checks, the id-to-file rule, the writing, the listing of `*.json`
// entries, strict record reading and a stable byte-order sort.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/view_reader.hpp"
#include "utils/fs.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::preset_files {

using Path = std::filesystem::path;

// ~/.lorevane/<folder>; "Could not find home directory" without a home.
Result<Path> preset_folder(std::string_view folder);

// Non-empty, and only ASCII letters, digits, '-' and '_': "Preset ID must not
// be empty" or "Invalid preset ID '{id}': only ASCII letters, digits, '-' and
// '_' are allowed".
Result<void> check_ascii_preset_id(std::string_view id);

// The entries of `dir` whose extension is exactly "json", in the listing's
// order; folders among them too. The error is the system's text when the
// folder cannot be listed. An entry the listing cannot deliver ends the
// listing, with its text in `entry_error`.
struct JsonEntries {
  std::vector<Path> paths;
  std::optional<std::string> entry_error;
};
Result<JsonEntries> list_json_entries(const Path& dir);

// Reads each listed file as UTF-8 text and hands it to `take`, which gives
// the reader's fault of a text that is no record. A file that cannot be read
// or taken costs one line on the standard error stream, "Warning: Failed to
// read {what} at {path}: {why}" or "Warning: Failed to parse ...", and is
// passed over.
void read_listed(const std::vector<Path>& paths, std::string_view what,
                 const std::function<std::optional<std::string>(std::string_view text)>& take);

// Presets hold MCP servers' environment values and tokens: their folders
// are the user's alone. Creates `dir` with its missing parents (error: the
// system's text) and gives it mode 0700; keep_private tightens a folder
// that already exists (a link or anything else there is left alone).
Result<void> create_private_folder(const Path& dir);
void keep_private(const Path& dir);

// One kind of preset and its folder.
struct PresetStore {
  // How a save names its temporary file beside the preset.
  enum class TempName {
    hidden_random,  // ".preset-" and six of the 62 ASCII letters and digits, ".tmp"; drawn again when taken
    clock,          // "<id>.json.<nanoseconds>.tmp"
    random_hex,     // "<id>.json.<16 hex digits>.tmp"
  };
  std::string_view folder;        // below ~/.lorevane
  std::string_view create_error;  // before the system's text: "Failed to create presets folder: "
  std::string_view not_a_folder;  // before the path; empty: a folder that is no folder is not looked at
  std::string_view linked;        // before the path, when the folder is a symbolic link
  Result<void> (*check_id)(std::string_view id);
  TempName temp_name;

  // ~/.lorevane/<folder>; "Could not find home directory" without a home.
  Result<Path> dir() const;
  // The folder, created with its missing parents (mode 0700) when its
  // metadata cannot be read. A folder that is a link is refused: its mode
  // would be set on whatever it names, and the presets written there.
  Result<Path> ensure_dir() const;
  // The id is judged before the folder is looked for.
  Result<Path> file(std::string_view id) const;
  // Puts `bytes` in the place of the preset `file` (a path of `file`), mode
  // 0600 whatever it replaces, through a temporary file of the kind's name.
  // The folder is not made here: `ensure_dir` first.
  Result<void> write(const Path& file, std::string_view bytes) const;
};

// Reads a whole text as one record of `spec`, exactly as written: a leading
// byte-order mark is a fault; errors name line and column.
Result<records::view::Values> read_record(std::string_view text, const records::view::Spec& spec);

// A stored preset read whole as UTF-8 and handed to `parse`; a fault of
// either step gets the caller's words in front ("Failed to read preset: ").
template <class Parse>
auto read_preset_file(const Path& file, std::string_view read_error, std::string_view parse_error, Parse&& parse)
    -> decltype(parse(std::string_view())) {
  auto text = utils::read_utf8_file(file);
  if (!text) return Error(std::string(read_error) + text.error());
  auto record = parse(std::string_view(*text));
  if (!record) return Error(std::string(parse_error) + record.error());
  return record;
}

// Sorts by the UTF-8 bytes of `key(item)`, keeping the order of equal keys.
template <class T, class Key>
void stable_sort_by_bytes(std::vector<T>& items, Key key, bool descending = false) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    return descending ? std::string_view(key(b)) < std::string_view(key(a))
                      : std::string_view(key(a)) < std::string_view(key(b));
  });
}

// The records of a settings or MCP preset folder, sorted by `name`: none
// when the folder's metadata cannot be read; `folder_error` in front of the
// system's text when it cannot be listed; files that do not read are warned
// of and passed over (read_listed).
template <class Record, class Parse>
Result<std::vector<Record>> load_by_name(const Path& dir, std::string_view folder_error, std::string_view what,
                                         Parse&& parse) {
  std::vector<Record> out;
  if (!utils::exists_followed(dir)) return out;
  auto listing = list_json_entries(dir);
  if (!listing) return Error(std::string(folder_error) + listing.error());
  if (listing->entry_error) return Error("Failed to read directory entry: " + *listing->entry_error);
  read_listed(listing->paths, what, [&](std::string_view text) -> std::optional<std::string> {
    auto record = parse(text);
    if (!record) return record.error();
    out.push_back(std::move(*record));
    return std::nullopt;
  });
  stable_sort_by_bytes(out, [](const Record& r) -> const std::string& { return r.name; });
  return out;
}

}  // namespace lorevane::commands::preset_files

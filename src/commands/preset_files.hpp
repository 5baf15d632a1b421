#pragma once
// Plain helpers of the three preset folders under ~/.lorevane. Each preset
// kind keeps its own rules and texts; what they share is only this: the id
// rule of the settings and MCP presets, the listing of `*.json` entries,
// private folders, strict record reading and a stable byte-order sort.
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
// that already exists (anything else there is left alone).
Result<void> create_private_folder(const Path& dir);
void keep_private(const Path& dir);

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

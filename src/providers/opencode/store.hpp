#pragma once
// The OpenCode store and its Kilo variant: one layout (an SQLite database
// beside an older `storage` tree of JSON files) under two data folders.
// Every reading operation takes the base folder and the database file name,
// so one implementation serves both; the variant table holds the rest.
// Also the small helpers the listings share: the directory key that splits
// the catch-all "global" project by working folder, the time text of a
// millisecond count, and the walks over storage folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::opencode {

inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::opencode";
inline constexpr std::string_view kScheme = "opencode://";
inline constexpr std::chrono::milliseconds kDatabaseBusyTimeout{1000};

// What tells OpenCode and Kilo apart.
struct Variant {
  std::string_view id;
  std::string_view display_name;
  std::string_view home_variable;  // the base folder as given
  std::string_view data_folder;    // its name below the data-home folders
  std::string_view database_file;
  // A `storage` folder alone makes the provider available.
  bool storage_makes_available;
  // The errors without a base folder: of the project scan, of the rest.
  std::string_view base_not_found;
  std::string_view not_found;
};

inline constexpr Variant kOpenCode{"opencode", "OpenCode", "OPENCODE_HOME", "opencode", "opencode.db", true,
                                   "OpenCode base path not found", "OpenCode not found"};
inline constexpr Variant kKilo{"kilo", "Kilo Code", "KILO_HOME", "kilo", "kilo.db", false,
                               "Kilo base path not found", "Kilo not found"};

// The first that exists (links followed; a file counts): the home variable,
// $XDG_DATA_HOME/<folder>, ~/.local/share/<folder>. A variable counts only
// when set, not empty and UTF-8; XDG_DATA_HOME also only when absolute.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx, const Variant& variant);

// A read-only connection to the database file in `base`, when that is a
// regular file by its own metadata (no link, folder or device); none on any
// failure, which callers treat as no database.
std::optional<kit::SqliteDb> open_database(const std::filesystem::path& base, std::string_view database_file);

// None without a base folder.
std::optional<ProviderInfo> detect(const ReaderContext& ctx, const Variant& variant);

// 16 lower-case hex digits of the 64-bit FNV-1a hash of the working folder,
// trimmed, with "\" as "/" and trailing slashes dropped (a drive root such as
// "C:/" keeps its slash), so that the spellings of one folder share a key.
std::string directory_key(std::string_view directory);

// RFC 3339 in UTC with "+00:00", milliseconds only when not zero; empty for
// a count past the calendar.
std::string format_millis(std::uint64_t millis);

// A folder by its own metadata: a link to one is not.
bool is_real_directory(const std::filesystem::path& path);

// The greatest time text among the session files of one
// `storage/session/<project>` folder (`time.updated`, else `time.created`);
// none when no file gives one.
std::optional<std::string> latest_session_time(const std::filesystem::path& folder);

// The JSON records of one storage folder: entries that are not links and
// whose extension is exactly "json" (".json" alone has none), whatever
// their kind. The error is the system's text for a folder that cannot be
// opened; entries that cannot be read are passed over.
Result<std::uint64_t> count_json_files(const std::filesystem::path& folder);
Result<std::vector<std::filesystem::path>> json_file_paths(const std::filesystem::path& folder);

}  // namespace lorevane::providers::opencode

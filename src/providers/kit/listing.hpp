#pragma once
// A store folder's entries by their own kind, in listing order: a link is
// never listed, whatever it leads to, so a listing never leaves the store.
//
// When to use which: the worded list_folders where a listing error is the
// operation's error (a scan that must not give half an answer), the plain
// one where an unreadable folder or entry is passed over, and list_files
// for the session files of one folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/fs.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

// A reader's words for a failed listing: prefixes the system's text follows.
struct ListingTexts {
  std::string list_failed;   // the folder cannot be opened
  std::string entry_failed;  // an entry or the next step cannot be read
};

// The sub-folders; any error of the listing fails it.
Result<std::vector<std::filesystem::path>> list_folders(const std::filesystem::path& dir, const ListingTexts& texts);
// The sub-folders, entries whose kind cannot be read passed over; a listing
// that fails part way gives what came before.
std::vector<std::filesystem::path> list_folders(const std::filesystem::path& dir);
// The regular files whose extension is `extension` (".jsonl"), read as the
// plain list_folders.
std::vector<std::filesystem::path> list_files(const std::filesystem::path& dir, std::string_view extension);

// The names of the sub-folders of the folder open on `dir_fd` (which stays
// open), read as the plain list_folders: for a reader that goes on to read
// inside each one relative to that descriptor, where a path object per
// entry would cost more than the reading.
std::vector<std::string> list_folder_names(int dir_fd);

// One entry with the kind the listing reports for it itself: a link is a
// link, whatever it leads to.
struct ListedEntry {
  std::filesystem::path path;
  std::filesystem::file_type kind = std::filesystem::file_type::none;
};
// What a listing passes over: the entry whose kind cannot be read (or the
// folder, when the next step fails) and the system's text.
using SkippedEntryFn = std::function<void(const std::filesystem::path& path, const std::string& error)>;
// Every entry of `dir`, links included, in listing order, for a reader that
// judges the entries itself. An entry whose kind cannot be read is handed
// to `skipped` (when given) and left out; a step that fails is handed over
// too and ends the listing with what came before. The error: `dir` cannot
// be opened.
utils::IoResult<std::vector<ListedEntry>> list_entries(const std::filesystem::path& dir,
                                                       const SkippedEntryFn& skipped = {});

}  // namespace lorevane::providers::kit

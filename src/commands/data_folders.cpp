/*
 * Decides whether a folder named in command arguments or in changed settings is one the server
 * already reads. Both checks compare paths through KnownDataFolders::contains and give back either
 * the shared refusal text or nothing. The argument check is handed its known folders, which
 * current_data_folders gathers anew on each call, while the settings check builds its own set from
 * the settings before the change.
 */
#include "commands/data_folders.hpp"

#include <algorithm>

#include "commands/metadata.hpp"
#include "providers/quorel/folders.hpp"
#include "providers/quorel/projects.hpp"

namespace lorevane::commands::data_folders {

namespace {

// Gives a view into the caller's text, valid only while that text lives: "/data/x//" becomes
// "/data/x".
std::string_view without_trailing_separators(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  return path;
}

// Paths of a `customQuorelPaths` value as the page sends it: objects with a
// `path`, or [path, label] pairs. Anything else names no folder here and is
// left to the command's own argument check.
std::vector<std::string> custom_paths(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    const Json* path = nullptr;
    // An object without `path` and an empty array both leave the pointer null, so the item is
    // skipped. Of a pair only the first element counts; the label is never looked at.
    if (item.is_object() && item.contains("path")) path = &item["path"];
    else if (item.is_array() && !item.empty()) path = &item[0];
    if (path && path->is_string()) out.push_back(path->get<std::string>());
  }
  return out;
}

// Null both for a missing key and for arguments that are not an object. Otherwise the pointer
// leads into `args` and must not outlive it.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Folder-valued arguments of the scan, search, statistics and watch commands.
constexpr std::string_view kFolderKeys[] = {"quorelPath", "quorelFolderPath"};

// Whether WSL scanning under `after` reads a distribution that `before` did not.
bool widens_wsl(const std::optional<records::WslSettings>& before, const std::optional<records::WslSettings>& after) {
  if (!after || !after->enabled) return false;
  // With scanning off before, turning it on widens whatever the exclusions are.
  if (!before || !before->enabled) return true;
  // A distribution dropped from the exclusions is one newly read: from {A, B} to {A} frees B and
  // gives true, while from {A} to {A, B} gives false.
  return std::any_of(before->excluded_distros.begin(), before->excluded_distros.end(), [&](const std::string& d) {
    return std::find(after->excluded_distros.begin(), after->excluded_distros.end(), d) == after->excluded_distros.end();
  });
}

}  // namespace

// A comparison of text alone: the disk is not consulted, so another spelling of the same folder,
// such as one with "..", does not match.
bool KnownDataFolders::contains(std::string_view path) const {
  std::string_view p = without_trailing_separators(path);
  auto same = [&](const std::string& known) { return without_trailing_separators(known) == p; };
  return std::any_of(own.begin(), own.end(), same) || std::any_of(stored.begin(), stored.end(), same);
}

std::vector<std::string> own_data_folders() {
  std::vector<std::string> own;
  const auto ctx = providers::ReaderContext::process();
  if (auto dir = providers::quorel::config_folder(ctx)) own.push_back(*dir);
  if (auto dir = providers::quorel::default_folder(ctx)) own.push_back(*dir);
  return own;
}

KnownDataFolders current_data_folders() {
  KnownDataFolders known;
  known.own = own_data_folders();
  // Without a metadata folder or a readable record, `stored` stays empty.
  if (auto folder = metadata::metadata_folder()) {
    if (auto record = metadata::read_metadata_file(metadata::metadata_file_in(*folder)))
      for (const auto& custom : record->settings.custom_quorel_paths) known.stored.push_back(custom.path);
  }
  return known;
}

std::optional<std::string> named_folder_refusal(const Json& args, const KnownDataFolders& known) {
  const std::string refusal(kDataFolderRefusal);
  for (auto key : kFolderKeys) {
    const Json* value = member(args, key);
    if (value && value->is_string() && !value->get<std::string>().empty() && !known.contains(value->get<std::string>()))
      return refusal;
  }
  // Unlike the two single keys above, an empty path in this list is compared like any other.
  if (const Json* list = member(args, "customQuorelPaths"))
    for (const auto& path : custom_paths(*list))
      if (!known.contains(path)) return refusal;
  return std::nullopt;
}

std::optional<std::string> settings_change_refusal(const records::UserSettings& before,
                                                   const records::UserSettings& after,
                                                   const std::vector<std::string>& own) {
  KnownDataFolders known{own, {}};
  // Paths stored before count as known, so saving settings with an unchanged list passes. Only the
  // paths in `after` are checked, which is why removals need no case of their own.
  for (const auto& custom : before.custom_quorel_paths) known.stored.push_back(custom.path);
  for (const auto& custom : after.custom_quorel_paths)
    if (!known.contains(custom.path)) return std::string(kDataFolderRefusal);
  if (widens_wsl(before.wsl, after.wsl)) return std::string(kDataFolderRefusal);
  return std::nullopt;
}

}  // namespace lorevane::commands::data_folders

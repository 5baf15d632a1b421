/*
 * Screens the commands a page sends by the folders they name, and turns down a call that reaches
 * beyond the known set. A first look at the command name and argument keys tells whether folders
 * matter at all; the known set is then gathered and handed to the refusal check, which compares
 * the values. Both steps look for the same keys, so a key added to one belongs in the other too.
 */
#include "web/data_folders.hpp"

#include <algorithm>

#include "commands/metadata.hpp"
#include "providers/quorel/projects.hpp"

namespace lorevane::web {

namespace {

// "/data//" becomes "/data", and a text of separators alone becomes empty. The result is a view
// into the caller's text and must not outlive it.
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
    if (item.is_object() && item.contains("path")) path = &item["path"];
    else if (item.is_array() && !item.empty()) path = &item[0];
    // An entry without a text path is skipped and the rest still count: [{"path": "/a"}, 7, ["/b",
    // "B"]] gives "/a" and "/b".
    if (path && path->is_string()) out.push_back(path->get<std::string>());
  }
  return out;
}

// The pointer leads into `args`, so it is good only as long as `args` is. A key holding JSON null
// still counts as present.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Folder-valued arguments of the scan, search and watch commands.
constexpr std::string_view kFolderKeys[] = {"quorelPath", "quorelFolderPath"};

bool is_probe(std::string_view command) {
  return command == "validate_quorel_folder" || command == "validate_custom_quorel_dir";
}

}  // namespace

// Compares text only, without asking the disk: "/data/" matches a known "/data", but "/data/sub"
// and "/data/../data" do not.
bool KnownDataFolders::contains(std::string_view path) const {
  std::string_view p = without_trailing_separators(path);
  auto same = [&](const std::string& known) { return without_trailing_separators(known) == p; };
  return std::any_of(own.begin(), own.end(), same) || std::any_of(stored.begin(), stored.end(), same);
}

// Presence of a key is enough here, whatever its value, so a yes can still end in no refusal, as
// with an empty "quorelPath".
bool names_data_folders(std::string_view command, const Json& args) {
  if (is_probe(command)) return true;
  for (auto key : kFolderKeys)
    if (member(args, key)) return true;
  if (member(args, "customQuorelPaths")) return true;
  if (command == "update_user_settings")
    if (const Json* settings = member(args, "settings"); settings && member(*settings, "customQuorelPaths")) return true;
  return false;
}

std::optional<std::string> data_folder_refusal(std::string_view command, const Json& args,
                                               const KnownDataFolders& known) {
  const std::string refusal(kDataFolderRefusal);
  // Probes are refused before their arguments are looked at, even for a known folder.
  if (is_probe(command)) return refusal;
  for (auto key : kFolderKeys) {
    const Json* value = member(args, key);
    // The empty text asks for the default folder, which is the server's own.
    if (value && value->is_string() && !value->get<std::string>().empty() && !known.contains(value->get<std::string>()))
      return refusal;
  }
  std::vector<std::string> named;
  if (const Json* list = member(args, "customQuorelPaths")) named = custom_paths(*list);
  if (command == "update_user_settings")
    if (const Json* settings = member(args, "settings"))
      if (const Json* list = member(*settings, "customQuorelPaths")) {
        auto more = custom_paths(*list);
        named.insert(named.end(), more.begin(), more.end());
      }
  // One unknown path refuses the whole call. An empty path gets no exception here, unlike the
  // single-folder keys above.
  for (const auto& path : named)
    if (!known.contains(path)) return refusal;
  return std::nullopt;
}

KnownDataFolders current_data_folders() {
  KnownDataFolders known;
  if (auto dir = providers::quorel::quorel_config_dir()) known.own.push_back(*dir);
  if (auto dir = providers::quorel::default_quorel_dir()) known.own.push_back(*dir);
  // A source that yields nothing adds nothing, which narrows what a page may name.
  if (auto folder = commands::metadata::metadata_folder()) {
    if (auto record = commands::metadata::read_metadata_file(commands::metadata::metadata_file_in(*folder)))
      for (const auto& custom : record->settings.custom_quorel_paths) known.stored.push_back(custom.path);
  }
  return known;
}

}  // namespace lorevane::web

#pragma once
// Browser mode never moves the server to other data folders: a page may name
// only the folders the server already reads, and cannot probe or add others.
// The rule holds twice: for the arguments of the commands whose row says
// they name folders, and for the user data itself, so that whatever command
// writes the settings cannot store a folder the server does not read yet.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/user_data.hpp"
#include "utils/json.hpp"

namespace lorevane::commands::data_folders {

inline constexpr std::string_view kDataFolderRefusal = "Data folders can only be changed in the desktop app";

// What a browser may name as a data folder: the server's own primary folder
// and the extra folders stored in the user data. Compared without trailing
// "/" and "\".
struct KnownDataFolders {
  std::vector<std::string> own;
  std::vector<std::string> stored;
  bool contains(std::string_view path) const;
};

// The server's own primary folders: the default one and QUOREL_CONFIG_DIR's.
std::vector<std::string> own_data_folders();

// The server's folders as they stand now. A user-data file that cannot be
// read leaves only the server's own folders.
KnownDataFolders current_data_folders();

// The refusal text when the arguments name a folder (`quorelPath`,
// `quorelFolderPath`, the paths of `customQuorelPaths`) that is not one of
// `known`; nothing when they may run. The empty folder text asks for the
// default folder, which is the server's own.
std::optional<std::string> named_folder_refusal(const Json& args, const KnownDataFolders& known);

// The refusal text when `after` would make the server read more than
// `before` did: an extra folder that is neither stored in `before` nor one of
// `own`, or WSL scanning turned on or widened. Taking folders away, and every
// other setting, is allowed.
std::optional<std::string> settings_change_refusal(const records::UserSettings& before,
                                                   const records::UserSettings& after,
                                                   const std::vector<std::string>& own);

}  // namespace lorevane::commands::data_folders

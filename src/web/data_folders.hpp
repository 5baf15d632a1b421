#pragma once
// Browser mode never moves the server to other data folders: a page may name
// only the folders the server already reads, and cannot probe or add others.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::web {

inline constexpr std::string_view kDataFolderRefusal = "Data folders can only be changed in the desktop app";

// What a browser may name as a data folder: the server's own primary folder
// and the extra folders stored in the user data. Compared without trailing
// "/" and "\".
struct KnownDataFolders {
  std::vector<std::string> own;
  std::vector<std::string> stored;
  bool contains(std::string_view path) const;
};

// Whether the call names a data folder at all, so that the stored folders
// are read only for such calls.
bool names_data_folders(std::string_view command, const Json& args);

// The refusal text when the call would probe, add or scan a folder that is
// not one of `known`; nothing when it may run.
std::optional<std::string> data_folder_refusal(std::string_view command, const Json& args,
                                               const KnownDataFolders& known);

// The server's folders as they stand now. A user-data file that cannot be
// read leaves only the server's own folders.
KnownDataFolders current_data_folders();

}  // namespace lorevane::web
